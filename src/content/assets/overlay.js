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

  whenRootExists(function (root) {
    var CSS =
      "#__qmk_overlay{position:fixed;left:0;top:0;right:0;bottom:0;z-index:2147483646;" +
      "background:#f5f8fc;display:flex;align-items:center;justify-content:center;" +
      'font-family:"Microsoft YaHei","PingFang SC",system-ui,sans-serif;' +
      "animation:qmkFade .18s ease}" +
      "#__qmk_overlay .qmk-box{text-align:center}" +
      "#__qmk_overlay .qmk-logo{width:82px;height:82px;border-radius:19px;padding:8px;" +
      "margin:0 auto 22px;background:#fff;border:1px solid #e6edf6;" +
      "box-shadow:0 10px 30px rgba(29,79,134,.12)}" +
      "#__qmk_overlay .qmk-logo img{width:100%;height:100%;display:block}" +
      "#__qmk_overlay .qmk-t{font-size:20px;font-weight:600;color:#16324f;" +
      "letter-spacing:.5px;margin-bottom:9px}" +
      "#__qmk_overlay .qmk-s{font-size:13px;color:#7b8ba1;letter-spacing:.4px}" +
      "#__qmk_overlay .qmk-bar{width:230px;height:4px;border-radius:4px;margin:24px auto 0;" +
      "background:#e3ebf5;overflow:hidden;position:relative}" +
      "#__qmk_overlay .qmk-bar i{position:absolute;left:0;top:0;height:100%;width:42%;" +
      "border-radius:4px;background:linear-gradient(90deg,#3f8fe0,#7cc0ff);" +
      "animation:qmkSlide 1.15s ease-in-out infinite}" +
      "#__qmk_overlay .qmk-sp{width:20px;height:20px;margin:20px auto 0;border-radius:50%;" +
      "border:2px solid #dbe6f3;border-top-color:#3f8fe0;animation:qmkSpin .85s linear infinite}" +
      "@keyframes qmkSlide{from{left:-42%}to{left:100%}}" +
      "@keyframes qmkSpin{to{transform:rotate(360deg)}}" +
      "@keyframes qmkFade{from{opacity:0}to{opacity:1}}";

    function make(tag, cls, text) {
      var el = document.createElement(tag);
      if (cls) el.className = cls;
      if (text) el.textContent = text;
      return el;
    }

    var style = null;
    var overlay = null;
    try {
      style = document.createElement("style");
      style.textContent = CSS;
      overlay = make("div");
      overlay.id = "__qmk_overlay";
      var box = make("div", "qmk-box");
      var frame = make("div", "qmk-logo");
      var img = make("img");
      img.alt = "logo";
      frame.appendChild(img);
      box.appendChild(frame);
      box.appendChild(make("div", "qmk-t", "Orvane（QuillmarkNet）"));
      box.appendChild(make("div", "qmk-s", "正在加载页面，请稍候…"));
      var bar = make("div", "qmk-bar");
      bar.appendChild(make("i"));
      box.appendChild(bar);
      box.appendChild(make("div", "qmk-sp"));
      overlay.appendChild(box);
      try {
        img.src = LOGO;
      } catch (e) {}
    } catch (e) {
      return;
    }

    try {
      (document.head || root).appendChild(style);
    } catch (e) {}
    try {
      root.appendChild(overlay);
    } catch (e) {}

    var removed = false;

    function detach(el) {
      try {
        if (el && el.parentNode) el.parentNode.removeChild(el);
      } catch (e) {}
    }

    function removeOverlay() {
      if (removed) return;
      removed = true;
      try {
        overlay.style.transition = "opacity .18s ease";
        overlay.style.opacity = "0";
      } catch (e) {}
      try {
        setTimeout(function () {
          detach(overlay);
          detach(style);
        }, 200);
      } catch (e) {
        detach(overlay);
        detach(style);
      }
    }

    function later(ms) {
      return function () {
        try {
          setTimeout(removeOverlay, ms);
        } catch (e) {
          removeOverlay();
        }
      };
    }

    try {
      if (document.readyState === "complete") later(120)();
    } catch (e) {}
    try {
      window.addEventListener("load", later(150), { once: true });
    } catch (e) {}
    try {
      // Sites whose load event is held back by long-running requests still get uncovered.
      document.addEventListener("DOMContentLoaded", later(1200), { once: true });
    } catch (e) {}
    ["mousedown", "keydown", "wheel", "touchstart"].forEach(function (type) {
      try {
        window.addEventListener(type, later(60), { once: true, capture: true });
      } catch (e) {}
    });
    // Whatever happens, the page must never stay covered: the limit counts from the run.
    later(Math.max(0, 6000 - (Date.now() - startedAt)))();
  });
})();
