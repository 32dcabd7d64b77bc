#!/usr/bin/env python3
"""The signed APT repository end to end, without a container and without the network: the
tree's client packed as two versions, published with packaging/deb/make_apt_repo.sh under a
throwaway GnuPG key, served by an HTTP server on 127.0.0.1, installed with apt-get into a
scratch root (apt's state and dpkg's database there, dpkg working in it through --root),
then the newer version published and taken with apt-get upgrade. The administrator's
settings in /etc/orvane-client/ and every conffile they edited survive the upgrade; a
repository signed by another key is refused. Exit code 77 means skipped."""

import argparse
import functools
import http.server
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)
    return ok


def isolated():
    return [name for _, name in socket.if_nameindex()] == ["lo"]


def run(cmd, **kw):
    r = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        print(f"$ {' '.join(cmd)}\n{r.stdout}{r.stderr}")
    return r


def newer(version):
    """The version with its last field one higher: what the next release would be."""
    head, last = version.rsplit(".", 1)
    return f"{head}.{int(last) + 1}"


def build_package(source, build, version, out):
    env = dict(os.environ, QMK_DEB_SKIP_BUILD="1", QMK_DEB_BUILD_DIR=build, QMK_DEB_VERSION=version,
               QMK_DEB_OUT_DIR=out, QMK_DEB_ROOT_DIR=os.path.join(out, "root-" + version))
    r = run(["bash", os.path.join(source, "packaging/deb/build_deb.sh")], cwd=source, env=env)
    deb = os.path.join(out, f"orvane-client_{version}_amd64.deb")
    check(r.returncode == 0 and os.path.exists(deb), f"package {version} built")
    return deb


class Keys:
    """A throwaway signing key in a GnuPG home of its own (short path: the agent's socket
    lives there)."""

    def __init__(self, name):
        self.home = tempfile.mkdtemp(prefix="qmk-gpg-")
        self.env = dict(os.environ, GNUPGHOME=self.home)
        run(["gpg", "--batch", "--passphrase", "", "--quick-gen-key", f"{name} <{name}@orvane.test>",
             "ed25519", "sign", "never"], env=self.env)
        out = run(["gpg", "--with-colons", "--list-keys"], env=self.env).stdout
        self.fingerprint = next(l.split(":")[9] for l in out.splitlines() if l.startswith("fpr:"))

    def publish(self, source, repo, deb):
        env = dict(self.env, QMK_APT_SIGN_KEY=self.fingerprint)
        return run(["bash", os.path.join(source, "packaging/deb/make_apt_repo.sh"), repo, deb],
                   env=env)

    def close(self):
        subprocess.run(["gpgconf", "--kill", "all"], env=self.env, capture_output=True)
        shutil.rmtree(self.home, ignore_errors=True)


def serve(folder):
    handler = functools.partial(Quiet, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Quiet(http.server.SimpleHTTPRequestHandler):
    # A file's date has whole seconds here: a version published within the second of the
    # one before would be answered "not modified".
    def do_GET(self):
        del self.headers["If-Modified-Since"]
        super().do_GET()

    def log_message(self, *args):
        pass


def installed_version(package):
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True,
                          text=True).stdout.strip()


def dependency_names(deb):
    depends = run(["dpkg-deb", "-f", deb, "Depends"]).stdout
    return sorted({re.split(r"[ (]", alt.strip())[0]
                   for item in depends.split(",") for alt in item.split("|")[:1] if alt.strip()})


class ScratchRoot:
    """apt's configuration, lists, cache and dpkg's database in one folder. The packages the
    client depends on are recorded there as installed, at the host's versions, so apt needs
    nothing but the loopback repository; dpkg unpacks into the folder (--root)."""

    def __init__(self, path, deb, url, keyring):
        self.path = path
        for d in ("etc/apt/apt.conf.d", "etc/apt/preferences.d", "etc/apt/sources.list.d",
                  "etc/apt/trusted.gpg.d", "etc/apt/keyrings", "var/lib/apt/lists/partial",
                  "var/cache/apt/archives/partial", "var/lib/dpkg/info", "var/lib/dpkg/updates",
                  "var/lib/dpkg/triggers", "var/log/apt"):
            os.makedirs(os.path.join(path, d), exist_ok=True)
        with open(os.path.join(path, "var/lib/dpkg/status"), "w") as f:
            for name in dependency_names(deb):
                version = installed_version(name)
                if version:
                    f.write(f"Package: {name}\nStatus: install ok installed\nPriority: optional\n"
                            f"Maintainer: host\nArchitecture: amd64\nVersion: {version}\n"
                            f"Description: recorded from the host\n\n")
        open(os.path.join(path, "var/lib/dpkg/available"), "w").close()
        shutil.copy(keyring, os.path.join(path, "etc/apt/keyrings/orvane-client.gpg"))
        self.source(url, "orvane-client.gpg")
        self.config = os.path.join(path, "etc/apt/apt.conf")
        # Read before anything of the host's: Dir moves every other file apt reads here too.
        with open(self.config, "w") as f:
            f.write(f'Dir "{path}/";\n'
                    f'Dir::State::status "{path}/var/lib/dpkg/status";\n'
                    'APT::Architecture "amd64";\nAPT::Architectures { "amd64"; };\n'
                    'APT::Sandbox::User "root";\nAcquire::Languages "none";\n'
                    'Acquire::Retries "0";\nAcquire::http::Timeout "20";\n'
                    f'DPkg::Options {{ "--root={path}"; "--log={path}/var/log/dpkg.log"; '
                    '"--force-confdef"; "--force-confold"; };\n')

    def source(self, url, keyring_name):
        with open(os.path.join(self.path, "etc/apt/sources.list"), "w") as f:
            f.write(f"deb [signed-by={self.path}/etc/apt/keyrings/{keyring_name}] {url} stable main\n")

    def apt(self, *args):
        env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        env.update(APT_CONFIG=self.config, DEBIAN_FRONTEND="noninteractive")
        return run(["apt-get", "-q", "-y", *args], env=env)

    def version(self):
        return subprocess.run(["dpkg-query", f"--admindir={self.path}/var/lib/dpkg", "-W",
                               "-f=${Version}", "orvane-client"], capture_output=True,
                              text=True).stdout.strip()

    def file(self, relative):
        return os.path.join(self.path, relative.lstrip("/"))


def conffiles(deb):
    r = subprocess.run(["dpkg-deb", "-I", deb, "conffiles"], capture_output=True, text=True)
    return [line.strip() for line in r.stdout.splitlines() if line.strip()] if r.returncode == 0 else []


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()
    if not isolated():
        print("skipped: not inside an isolated network namespace (run through unshare -n)")
        return 77
    for tool in ("reprepro", "gpg", "gpgv", "apt-get", "dpkg-deb", "lintian"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is missing (scripts/setup.sh installs it)")
            return 77
    if os.geteuid() != 0:
        print("skipped: dpkg --root installs files owned by root; run as root")
        return 77
    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    version = re.search(r"project\([^)]*VERSION ([0-9.]+)",
                        open(os.path.join(a.source, "CMakeLists.txt")).read()).group(1)
    first = build_package(a.source, a.build, version, os.path.join(a.work, "debs"))
    second = build_package(a.source, a.build, newer(version), os.path.join(a.work, "debs"))
    if failures:
        return 1

    keys, stranger = Keys("orvane-archive"), Keys("stranger")
    server = None
    try:
        repo = os.path.join(a.work, "repo")
        check(keys.publish(a.source, repo, first).returncode == 0, f"repository made with {version}")
        check(os.path.exists(os.path.join(repo, "dists/stable/InRelease")), "InRelease written")
        check(run(["gpgv", "--keyring", os.path.join(repo, "orvane-client-archive-keyring.gpg"),
                   os.path.join(repo, "dists/stable/InRelease")]).returncode == 0,
              "InRelease verifies with the published key")
        server = serve(repo)
        url = f"http://127.0.0.1:{server.server_address[1]}/"
        root = ScratchRoot(os.path.join(a.work, "root"), first, url,
                           os.path.join(repo, "orvane-client-archive-keyring.gpg"))

        check(root.apt("update").returncode == 0, "apt-get update from the loopback repository")
        r = root.apt("install", "orvane-client")
        check(r.returncode == 0, "apt-get install orvane-client")
        check(root.version() == version, f"version {version} installed: {root.version()}")
        check(os.access(root.file("/opt/orvane-client/orvane-client"), os.X_OK),
              "the client is in the scratch root's /opt/orvane-client")
        check(os.path.islink(root.file("/usr/bin/orvane-client")), "and its command in /usr/bin")

        # The administrator's settings: a file of their own and each conffile, edited.
        settings = {"/etc/orvane-client/地址配置.txt": "https://cg.example.com/\n"}
        for path in conffiles(first):
            with open(root.file(path), encoding="utf-8") as f:
                settings[path] = f.read() + "https://cg.example.com/ # edited by the admin\n"
        print(f"conffiles of the package: {conffiles(first)}")
        for path, text in settings.items():
            os.makedirs(os.path.dirname(root.file(path)), exist_ok=True)
            with open(root.file(path), "w", encoding="utf-8") as f:
                f.write(text)

        check(keys.publish(a.source, repo, second).returncode == 0,
              f"{newer(version)} published in the same repository")
        check(root.apt("update").returncode == 0, "apt-get update sees the new version")
        r = root.apt("upgrade")
        check(r.returncode == 0, "apt-get upgrade")
        check(root.version() == newer(version), f"upgraded to {newer(version)}: {root.version()}")
        for path, text in settings.items():
            got = open(root.file(path), encoding="utf-8").read() if os.path.exists(root.file(path)) else None
            check(got == text, f"{path} kept the administrator's content through the upgrade")

        # The signature is what apt trusts: a machine given another key's keyring in
        # signed-by= refuses the same repository and finds no package in it.
        keyring = os.path.join(a.work, "stranger.gpg")
        run(["gpg", "--batch", "--yes", "--output", keyring, "--export", stranger.fingerprint],
            env=stranger.env)
        other = ScratchRoot(os.path.join(a.work, "root-stranger"), first, url, keyring)
        r = other.apt("update")
        check("NO_PUBKEY" in r.stdout + r.stderr, "another key: apt reports the signature unverified")
        r = other.apt("install", "orvane-client")
        check(r.returncode != 0 and other.version() == "",
              "another key: nothing can be installed from the repository")
    finally:
        if server:
            server.shutdown()
        keys.close()
        stranger.close()
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
