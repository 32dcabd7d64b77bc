(function () {
  "use strict";
  try {
    if (window.__qmkMenuInstalled) return;
    window.__qmkMenuInstalled = true;
  } catch (e) {
    return;
  }

  var FONT = '"Microsoft YaHei","PingFang SC",sans-serif';
  var EDITABLE_INPUT_TYPES = ["text", "search", "url", "tel", "email", "password", "number"];
  var menu = null;

  function hideMenu() {
    var m = menu;
    menu = null;
    try {
      if (m && m.parentNode) m.parentNode.removeChild(m);
    } catch (e) {}
  }

  // A field the page has made read-only or disabled (itself or through a disabled
  // fieldset) takes no paste, as with the browser's own menu.
  function isLockedField(el) {
    try {
      if (el.readOnly === true || el.disabled === true) return true;
      return typeof el.matches === "function" && el.matches(":disabled");
    } catch (e) {
      return true;
    }
  }

  function isEditable(el) {
    try {
      if (!el) return false;
      if (el.isContentEditable) return true;
      var tag = String(el.tagName || "").toUpperCase();
      if (tag !== "INPUT" && tag !== "TEXTAREA") return false;
      if (isLockedField(el)) return false;
      if (tag === "TEXTAREA") return true;
      // The type the browser applies: an unknown or empty type attribute reads as "text".
      var type = String(el.type || "text").toLowerCase();
      return EDITABLE_INPUT_TYPES.indexOf(type) >= 0;
    } catch (e) {
      return false;
    }
  }

  function sendPasteRequest() {
    try {
      window.ipc.postMessage(JSON.stringify({ action: "paste" }));
    } catch (e) {}
  }

  function insertIntoField(el, text) {
    // The client's reply lands at whatever has the focus by then, which may be a field
    // the page has locked since.
    if (isLockedField(el)) return;
    var value = String(el.value == null ? "" : el.value);
    var start = value.length;
    var end = value.length;
    try {
      // Types such as "number" and "email" have no selection interface and report null
      // (or throw); the text then goes at the end.
      if (typeof el.selectionStart === "number" && typeof el.selectionEnd === "number") {
        start = el.selectionStart;
        end = el.selectionEnd;
      }
    } catch (e) {}
    el.value = value.slice(0, start) + text + value.slice(end);
    try {
      var caret = start + text.length;
      el.setSelectionRange(caret, caret);
    } catch (e) {}
    el.dispatchEvent(new Event("input", { bubbles: true }));
    el.dispatchEvent(new Event("change", { bubbles: true }));
  }

  function insertIntoElement(el, text) {
    try {
      // The editing command keeps the page's undo history.
      if (document.queryCommandSupported && document.queryCommandSupported("insertText")) {
        document.execCommand("insertText", false, text);
        return;
      }
    } catch (e) {}
    var sel = window.getSelection && window.getSelection();
    if (sel && sel.rangeCount > 0) {
      var range = sel.getRangeAt(0);
      range.deleteContents();
      var node = document.createTextNode(text);
      range.insertNode(node);
      range.setStartAfter(node);
      range.collapse(true);
      sel.removeAllRanges();
      sel.addRange(range);
    } else {
      el.textContent = String(el.textContent || "") + text;
    }
    el.dispatchEvent(new Event("input", { bubbles: true }));
  }

  function insertText(el, text) {
    if (!el) return;
    try {
      el.focus();
    } catch (e) {}
    try {
      var tag = String(el.tagName || "").toUpperCase();
      if (tag === "INPUT" || tag === "TEXTAREA") {
        insertIntoField(el, text);
      } else {
        insertIntoElement(el, text);
      }
    } catch (e) {}
  }

  function copyFallback(text) {
    try {
      var area = document.createElement("textarea");
      area.value = text;
      area.setAttribute("readonly", "");
      area.style.position = "fixed";
      area.style.left = "-9999px";
      area.style.top = "0";
      area.style.opacity = "0";
      document.body.appendChild(area);
      try {
        area.select();
        document.execCommand("copy");
      } finally {
        if (area.parentNode) area.parentNode.removeChild(area);
      }
    } catch (e) {}
  }

  function copyText(text) {
    if (!text) return;
    try {
      var clip = navigator.clipboard;
      if (clip && typeof clip.writeText === "function") {
        clip.writeText(text).then(null, function () {
          copyFallback(text);
        });
        return;
      }
    } catch (e) {}
    copyFallback(text);
  }

  function pasteInto(target) {
    try {
      var clip = navigator.clipboard;
      if (clip && typeof clip.readText === "function") {
        clip.readText().then(
          function (text) {
            if (text) {
              insertText(target, String(text));
            } else {
              sendPasteRequest();
            }
          },
          function () {
            sendPasteRequest();
          }
        );
        return;
      }
    } catch (e) {}
    sendPasteRequest();
  }

  function makeItem(label, enabled, action) {
    var item = document.createElement("div");
    item.textContent = label;
    item.setAttribute("data-qmk-item", "1");
    var s = item.style;
    s.padding = "7px 22px";
    s.fontSize = "13px";
    s.lineHeight = "20px";
    s.whiteSpace = "nowrap";
    s.fontFamily = FONT;
    s.color = enabled ? "#1f2937" : "#a8b0bd";
    s.cursor = enabled ? "pointer" : "default";
    if (!enabled) return item;
    item.addEventListener("mouseenter", function () {
      s.background = "#eef4ff";
      s.color = "#1d4f86";
    });
    item.addEventListener("mouseleave", function () {
      s.background = "transparent";
      s.color = "#1f2937";
    });
    item.addEventListener("click", function (ev) {
      try {
        ev.preventDefault();
        ev.stopPropagation();
      } catch (e) {}
      hideMenu();
      try {
        action();
      } catch (e) {}
    });
    return item;
  }

  function makeMenu(selected, target, editable) {
    var m = document.createElement("div");
    m.setAttribute("data-qmk-menu", "1");
    var s = m.style;
    s.position = "fixed";
    s.zIndex = "2147483647";
    s.minWidth = "132px";
    s.padding = "5px 0";
    s.background = "rgba(255,255,255,.98)";
    s.border = "1px solid #dfe5ee";
    s.borderRadius = "8px";
    s.boxShadow = "0 8px 26px rgba(15,37,68,.22)";
    s.userSelect = "none";
    m.appendChild(
      makeItem("复制", selected !== "", function () {
        copyText(selected);
      })
    );
    m.appendChild(
      makeItem("粘贴", editable, function () {
        pasteInto(target);
      })
    );
    return m;
  }

  function place(m, clientX, clientY) {
    var w = m.offsetWidth;
    var h = m.offsetHeight;
    var vw = window.innerWidth;
    var vh = window.innerHeight;
    var x = clientX;
    var y = clientY;
    if (x + w > vw - 6) x = Math.max(6, vw - w - 6);
    if (y + h > vh - 6) y = Math.max(6, vh - h - 6);
    m.style.left = x + "px";
    m.style.top = y + "px";
  }

  function onContextMenu(ev) {
    try {
      ev.preventDefault();
      ev.stopPropagation();
      ev.stopImmediatePropagation();
    } catch (e) {}
    hideMenu();
    var selected = "";
    try {
      selected = String(window.getSelection() || "");
    } catch (e) {
      selected = "";
    }
    var target = ev.target && ev.target.nodeType === 1 ? ev.target : null;
    try {
      if (!target && ev.target) target = ev.target.parentElement || null;
    } catch (e) {}
    try {
      var m = makeMenu(selected, target, isEditable(target));
      document.body.appendChild(m);
      menu = m;
      place(m, ev.clientX, ev.clientY);
    } catch (e) {}
  }

  function onOutsideMouseDown(ev) {
    try {
      if (menu && !menu.contains(ev.target)) hideMenu();
    } catch (e) {}
  }

  function onKeyDown(ev) {
    try {
      if (ev.key === "Escape") hideMenu();
    } catch (e) {}
  }

  try {
    document.addEventListener("contextmenu", onContextMenu, true);
    document.addEventListener("mousedown", onOutsideMouseDown, true);
    document.addEventListener("click", hideMenu, true);
    document.addEventListener("scroll", hideMenu, true);
    document.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("blur", hideMenu);
    window.addEventListener("resize", hideMenu);
  } catch (e) {}

  function pasteIntoFocused(text, selectorToken) {
    try {
      if (!text) return;
      var target = document.activeElement;
      if (selectorToken) {
        try {
          var found = document.querySelector(String(selectorToken));
          if (found) target = found;
        } catch (e) {}
      }
      insertText(target, String(text));
    } catch (e) {}
  }

  // The client sends clipboard text to this function: fixed like window.ipc, so a page
  // can neither replace it nor remove it to catch the text.
  try {
    Object.defineProperty(window, "__qmkPasteInto", {
      value: pasteIntoFocused,
      writable: false,
      configurable: false,
      enumerable: false
    });
  } catch (e) {}
})();
