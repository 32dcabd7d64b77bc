(function () {
  "use strict";
  // The page's one way to the client. Fixed before any page script runs, so a page can
  // neither replace the channel nor wrap its postMessage.
  try {
    var channel = Object.freeze({
      postMessage: function (message) {
        window.chrome.webview.postMessage(message);
      }
    });
    Object.defineProperty(window, "ipc", {
      value: channel,
      writable: false,
      configurable: false,
      enumerable: false
    });
  } catch (e) {}
})();
