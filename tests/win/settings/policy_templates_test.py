#!/usr/bin/env python3
"""The Group Policy templates against the client that reads them. Parses the ADMX and both
ADML files (every string and presentation they refer to exists in each language), then, for
every policy the ADMX defines and each registry hive its class names, writes the value the
policy editor would write into a Wine prefix of its own and runs a copy of the settings
layer ("--child config"): the home URL or the debug switch must follow, with the log line
naming the value. A policy the client does not read fails here. Last, the order of the
sources: machine policy, user policy, then the files beside the executable."""

import argparse
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

NS = {"p": "http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions"}
LANGUAGES = ("en-US", "zh-CN")
HIVES = {"Machine": ["HKLM"], "User": ["HKCU"], "Both": ["HKLM", "HKCU"]}
ROOTS = {"HKLM": "HKEY_LOCAL_MACHINE", "HKCU": "HKEY_CURRENT_USER"}
DEFAULT_URL = "https://www.orvane.cn/"

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)
    return ok


def refs(text, kind):
    """"$(string.X)" -> X"""
    prefix = f"$({kind}."
    return text[len(prefix):-1] if text and text.startswith(prefix) and text.endswith(")") else None


def read_policies(admx_path):
    root = ET.parse(admx_path).getroot()
    strings, presentations, policies = set(), set(), []
    for element in root.iter():
        for attr in ("displayName", "explainText"):
            if refs(element.get(attr), "string"):
                strings.add(refs(element.get(attr), "string"))
        if refs(element.get("presentation"), "presentation"):
            presentations.add(refs(element.get("presentation"), "presentation"))
    for policy in root.iterfind("p:policies/p:policy", NS):
        entry = {"name": policy.get("name"), "class": policy.get("class"),
                 "key": policy.get("key"), "values": []}
        if policy.get("valueName"):
            on = policy.find("p:enabledValue/p:decimal", NS)
            off = policy.find("p:disabledValue/p:decimal", NS)
            entry["values"].append({"kind": "switch", "name": policy.get("valueName"),
                                    "on": on.get("value") if on is not None else None,
                                    "off": off.get("value") if off is not None else None})
        for element in policy.iterfind("p:elements/*", NS):
            kind = element.tag.split("}")[1]
            entry["values"].append({"kind": kind, "id": element.get("id"),
                                    "name": element.get("valueName"),
                                    "key": element.get("key") or policy.get("key")})
        policies.append(entry)
    return strings, presentations, policies


def check_languages(folder, strings, presentations, policies):
    defined = {}
    for language in LANGUAGES:
        path = os.path.join(folder, language, "OrvaneClient.adml")
        if not check(os.path.exists(path), f"{language} language file exists"):
            continue
        root = ET.parse(path).getroot()
        ids = {s.get("id"): (s.text or "") for s in root.iterfind(".//p:stringTable/p:string", NS)}
        defined[language] = set(ids)
        check(strings <= set(ids), f"{language}: every string the ADMX names is defined "
              f"(missing {sorted(strings - set(ids))})")
        check(all(ids[s].strip() for s in strings & set(ids)), f"{language}: no empty string")
        shown = {p.get("id"): p for p in root.iterfind(".//p:presentationTable/p:presentation", NS)}
        check(presentations <= set(shown), f"{language}: every presentation is defined")
        for policy in policies:
            for value in policy["values"]:
                if value["kind"] == "text":
                    boxes = {b.get("refId") for b in
                             shown.get(policy["name"], ET.Element("x")).iterfind("p:textBox", NS)}
                    check(value["id"] in boxes, f"{language}: a text box for {value['id']}")
    if len(defined) == len(LANGUAGES):
        check(defined["en-US"] == defined["zh-CN"], "both languages define the same strings")


class Prefix:
    def __init__(self, wine_run, prefix, client, work):
        self.wine_run, self.prefix, self.client, self.work = wine_run, prefix, client, work

    def wine(self, *args):
        return subprocess.run(["bash", self.wine_run, self.prefix, *args], capture_output=True,
                              text=True, timeout=300)

    def set_registry(self, values):
        """values: [(hive, key, name, ("sz", text) | ("dword", n))]; everything under the
        policy keys is removed first, so each case sees only its own values."""
        lines = ["Windows Registry Editor Version 5.00", ""]
        for root in ROOTS.values():
            lines += [f"[-{root}\\Software\\Policies\\QuillmarkNet]", ""]
        for hive, key, name, (kind, data) in values:
            lines.append(f"[{ROOTS[hive]}\\{key}]")
            if kind == "sz":
                escaped = data.replace("\\", "\\\\").replace('"', '\\"')
                lines.append(f'"{name}"="{escaped}"')
            else:
                lines.append(f'"{name}"=dword:{int(data):08x}')
            lines.append("")
        reg = os.path.join(self.work, "policy.reg")
        # Version 5 files are UTF-16 behind a mark, so an address may hold any character.
        with open(reg, "w", encoding="utf-16", newline="\r\n") as f:
            f.write("\n".join(lines) + "\n")
        r = self.wine("reg", "import", windows_path(reg))
        if r.returncode != 0:
            raise RuntimeError(f"reg import failed: {r.stdout}{r.stderr}")

    def run_client(self, case, files=None):
        """A fresh folder with a copy of the client and the given files beside it; returns
        (home URL, debug on, log messages)."""
        folder = os.path.join(self.work, case)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        exe = os.path.join(folder, "client.exe")
        shutil.copy(self.client, exe)
        for name, content in (files or {}).items():
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(content)
        out = os.path.join(folder, "config.txt")
        r = self.wine(windows_path(exe), "--child", "config", windows_path(out))
        if r.returncode != 0 or not os.path.exists(out):
            raise RuntimeError(f"{case}: the client ended with {r.returncode}: {r.stderr}")
        url, debug = open(out, encoding="utf-8").read().split("\n")
        log = os.path.join(folder, "客户端诊断.log")
        lines = open(log, encoding="utf-8").read().splitlines() if os.path.exists(log) else []
        return url, debug == "on", [line.split("ms ", 1)[1] for line in lines if "ms " in line]


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


MARKER = {"调试模式.txt": ""}


def check_policy(prefix, policy):
    """Writes each value of the policy as the editor would and sees the client follow."""
    if not check(policy["values"], f"policy {policy['name']} sets a value"):
        return
    for hive in HIVES.get(policy["class"], []):
        for value in policy["values"]:
            path = f"{hive}\\{value.get('key') or policy['key']}\\{value['name']}"
            case = f"{policy['name']}-{hive}-{value['name']}"
            # Told apart by kind only: a value the client does not read fails by its effect.
            if value["kind"] == "text":
                url = f"https://{hive.lower()}.policy.test/开始 页/"
                prefix.set_registry([(hive, value["key"], value["name"], ("sz", url))])
                got, _, log = prefix.run_client(case, MARKER)
                check(got == url, f"{path} (text) sets the home URL: {got}")
                check(f"首页来自策略 {path}" in log, f"{path}: the log names the policy")
            elif value["kind"] == "switch":
                check(value["on"] == "1" and value["off"] == "0",
                      f"{path}: enabled writes 1, disabled 0")
                prefix.set_registry([(hive, policy["key"], value["name"], ("dword", value["on"]))])
                _, on, log = prefix.run_client(case + "-on")
                check(on, f"{path} enabled switches debug mode on without the marker file")
                check(f"调试模式由策略 {path} 开启" in log, f"{path}: the log names the policy")
                prefix.set_registry([(hive, policy["key"], value["name"], ("dword", value["off"]))])
                _, on, _ = prefix.run_client(case + "-off", MARKER)
                check(not on, f"{path} disabled keeps debug mode off despite the marker file")
            else:
                check(False, f"{path} ({value['kind']}): no setting of the client takes this kind")


def check_order(prefix, key):
    file_url = "https://file.policy.test/"
    address = {"地址配置.txt": file_url + "\n", **MARKER}
    cases = [
        ("machine over user over file", [("HKLM", "https://hklm.policy.test/"),
                                         ("HKCU", "https://hkcu.policy.test/")],
         "https://hklm.policy.test/", "首页来自策略 HKLM\\"),
        ("user over file", [("HKCU", "https://hkcu.policy.test/")],
         "https://hkcu.policy.test/", "首页来自策略 HKCU\\"),
        ("a machine value of another scheme is passed over", [("HKLM", "ftp://hklm.policy.test/")],
         file_url, "策略 HKLM\\" + key + "\\HomeUrl 不是 http:// 或 https:// 开头的地址，已忽略"),
        ("no policy: the file", [], file_url, "首页来自文件 "),
    ]
    for name, values, expected, line in cases:
        prefix.set_registry([(hive, key, "HomeUrl", ("sz", url)) for hive, url in values])
        got, _, log = prefix.run_client("order-" + name.replace(" ", "-").replace(":", ""),
                                        address)
        check(got == expected, f"{name}: {got}")
        check(any(m.startswith(line) for m in log), f"{name}: log line {line!r} in {log}")
    prefix.set_registry([("HKLM", key, "DebugMode", ("sz", "1"))])
    _, on, _ = prefix.run_client("order-debug-string")
    check(not on, "DebugMode as a string is not the switch")
    prefix.set_registry([])
    got, on, _ = prefix.run_client("order-nothing")
    check(got == DEFAULT_URL and not on, f"no policy and no files: {got}, {on}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--templates", required=True)
    ap.add_argument("--wine-run", required=True)
    ap.add_argument("--prefix", required=True)
    ap.add_argument("--client", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()
    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)

    strings, presentations, policies = read_policies(os.path.join(a.templates, "OrvaneClient.admx"))
    check(len(policies) > 0, f"the ADMX defines policies: {[p['name'] for p in policies]}")
    check_languages(a.templates, strings, presentations, policies)
    keys = {p["key"] for p in policies}
    check(keys == {"Software\\Policies\\QuillmarkNet\\OrvaneClient"}, f"one policy key: {keys}")

    prefix = Prefix(a.wine_run, a.prefix, a.client, a.work)
    for policy in policies:
        check_policy(prefix, policy)
    check_order(prefix, "Software\\Policies\\QuillmarkNet\\OrvaneClient")
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
