(function () {
  "use strict";
  // Document-creation scripts run in every frame; the overlay belongs to the top-level
  // document only.
  try {
    if (window.top !== window.self) return;
  } catch (e) {
    return;
  }

  var LOGO = "__LOGO__";

  var href = "";
  try {
    href = String((window.location && window.location.href) || "");
  } catch (e) {
    href = "";
  }
  if (!/^https?:/i.test(href)) return;

  try {
    if (window.__qmkOverlayDone) return;
    window.__qmkOverlayDone = true;
  } catch (e) {
    return;
  }

  var startedAt = Date.now();
  var doc = null;
  try {
    doc = window.document;
  } catch (e) {
    doc = null;
  }
  if (!doc) return;

  // A document-creation script runs before the parser has made the root element. The
  // overlay goes in as soon as the root exists: mutation records are delivered before
  // the page's first script runs, so the page is covered from its first paint.
  function whenRootExists(install) {
    try {
      if (doc.documentElement) {
        install(doc.documentElement);
        return;
      }
      var observer = new MutationObserver(function () {
        try {
          if (!doc.documentElement) return;
          observer.disconnect();
          install(doc.documentElement);
        } catch (e) {}
      });
      observer.observe(doc, { childList: true });
    } catch (e) {}
  }

  // Every rule goes through element style properties and every motion through the Web
  // Animations API: a site whose Content-Security-Policy refuses inline style elements
  // (style-src 'self') would otherwise get bare, unstyled texts over its page.
  var FONT = '"Microsoft YaHei","PingFang SC",system-ui,sans-serif';
  var LOOK = {
    overlay:
      "position:fixed;left:0;top:0;right:0;bottom:0;z-index:2147483646;background:#f5f8fc;" +
      "display:flex;align-items:center;justify-content:center;font-family:" + FONT,
    box: "text-align:center",
    logo:
      "width:82px;height:82px;border-radius:19px;padding:8px;margin:0 auto 22px;" +
      "background:#fff;border:1px solid #e6edf6;box-shadow:0 10px 30px rgba(29,79,134,.12);" +
      "box-sizing:content-box",
    img: "width:100%;height:100%;display:block",
    title: "font-size:20px;font-weight:600;color:#16324f;letter-spacing:.5px;margin-bottom:9px",
    subtitle: "font-size:13px;color:#7b8ba1;letter-spacing:.4px",
    bar:
      "width:230px;height:4px;border-radius:4px;margin:24px auto 0;background:#e3ebf5;" +
      "overflow:hidden;position:relative",
    barFill:
      "position:absolute;left:0;top:0;height:100%;width:42%;border-radius:4px;" +
      "background:linear-gradient(90deg,#3f8fe0,#7cc0ff)",
    spinner:
      "width:20px;height:20px;margin:20px auto 0;border-radius:50%;border:2px solid #dbe6f3;" +
      "border-top-color:#3f8fe0;box-sizing:content-box"
  };

  // "name:value;name:value" applied one property at a time (a value holds no ";").
  function applyLook(el, look) {
    var rules = look.split(";");
    for (var i = 0; i < rules.length; i++) {
      var colon = rules[i].indexOf(":");
      if (colon > 0) el.style.setProperty(rules[i].slice(0, colon), rules[i].slice(colon + 1));
    }
  }

  function animate(el, name, keyframes, timing) {
    try {
      if (typeof el.animate !== "function") return;
      var animation = el.animate(keyframes, timing);
      animation.id = name;
    } catch (e) {}
  }

  whenRootExists(function (root) {
    function make(tag, cls, look, text) {
      var el = document.createElement(tag);
      if (cls) el.className = cls;
      if (look) applyLook(el, look);
      if (text) el.textContent = text;
      return el;
    }

    var overlay = null;
    var img = null;
    var barFill = null;
    var spinner = null;
    try {
      overlay = make("div", "", LOOK.overlay);
      overlay.id = "__qmk_overlay";
      var box = make("div", "qmk-box", LOOK.box);
      var frame = make("div", "qmk-logo", LOOK.logo);
      img = make("img", "", LOOK.img);
      img.alt = "logo";
      frame.appendChild(img);
      box.appendChild(frame);
      box.appendChild(make("div", "qmk-t", LOOK.title, "Orvane（QuillmarkNet）"));
      box.appendChild(make("div", "qmk-s", LOOK.subtitle, "正在加载页面，请稍候…"));
      var bar = make("div", "qmk-bar", LOOK.bar);
      barFill = make("i", "", LOOK.barFill);
      bar.appendChild(barFill);
      box.appendChild(bar);
      spinner = make("div", "qmk-sp", LOOK.spinner);
      box.appendChild(spinner);
      overlay.appendChild(box);
    } catch (e) {
      return;
    }
    try {
      // A site whose policy refuses data: images gets an empty tile, not a broken picture.
      img.addEventListener(
        "error",
        function () {
          try {
            img.style.setProperty("display", "none");
          } catch (e) {}
        },
        { once: true }
      );
      img.src = LOGO;
    } catch (e) {}

    try {
      root.appendChild(overlay);
    } catch (e) {}
    animate(overlay, "qmkFade", [{ opacity: 0 }, { opacity: 1 }], { duration: 180, easing: "ease" });
    // A transform moves on the engine's compositor: the page under the overlay is not
    // repainted for every frame of the motion. -100 % and 238.1 % of the fill's own width
    // are -42 % and 100 % of the bar's.
    animate(barFill, "qmkSlide", [{ transform: "translateX(-100%)" }, { transform: "translateX(238.0952%)" }], {
      duration: 1150,
      easing: "ease-in-out",
      iterations: Infinity
    });
    animate(spinner, "qmkSpin", [{ transform: "rotate(0deg)" }, { transform: "rotate(360deg)" }], {
      duration: 850,
      easing: "linear",
      iterations: Infinity
    });

    var removed = false;

    function removeOverlay() {
      if (removed) return;
      removed = true;
      try {
        overlay.style.transition = "opacity .18s ease";
        overlay.style.opacity = "0";
      } catch (e) {}
      try {
        setTimeout(detachOverlay, 200);
      } catch (e) {
        detachOverlay();
      }
    }

    var timers = [];
    var listeners = [];

    // Once it is gone nothing of it stays alive for the rest of the document's life: its
    // motions, the decoded logo, the pending timers and the listeners that held them all.
    function detachOverlay() {
      try {
        overlay.getAnimations({ subtree: true }).forEach(function (a) {
          a.cancel();
        });
      } catch (e) {}
      try {
        if (overlay.parentNode) overlay.parentNode.removeChild(overlay);
      } catch (e) {}
      try {
        img.removeAttribute("src");
      } catch (e) {}
      timers.forEach(function (id) {
        try {
          clearTimeout(id);
        } catch (e) {}
      });
      listeners.forEach(function (l) {
        try {
          l[0].removeEventListener(l[1], l[2], l[3]);
        } catch (e) {}
      });
      timers = listeners = [];
      overlay = img = barFill = spinner = null;
    }

    function later(ms) {
      return function () {
        if (removed) return;
        try {
          timers.push(setTimeout(removeOverlay, ms));
        } catch (e) {
          removeOverlay();
        }
      };
    }

    function listen(target, type, ms, options) {
      var handler = later(ms);
      try {
        target.addEventListener(type, handler, options);
        listeners.push([target, type, handler, options]);
      } catch (e) {}
    }

    try {
      if (document.readyState === "complete") later(120)();
    } catch (e) {}
    listen(window, "load", 150, { once: true });
    // Sites whose load event is held back by long-running requests still get uncovered.
    listen(document, "DOMContentLoaded", 1200, { once: true });
    ["mousedown", "keydown", "wheel", "touchstart"].forEach(function (type) {
      listen(window, type, 60, { once: true, capture: true });
    });
    // Whatever happens, the page must never stay covered: the limit counts from the run,
    // not from the moment a late root element let the overlay in.
    later(Math.max(0, 6000 - (Date.now() - startedAt)))();
  });
})();
