#pragma once
// The oldest WebView2 runtime the client starts on. The installer reads this line too (see
// src/platform/webview.cmake), so the two can never disagree; keep it a single string
// literal of four numbers.
//
// Why this version: it is the first that has every interface the client cannot do without.
//   ICoreWebView2Controller2 (background colour, 89.0.774.44): without it the view flashes
//     white before every document.
//   ICoreWebView2_4 (DownloadStarting, 92.0.902.49): without it no download asks for its
//     destination.
//   ICoreWebView2Settings4/5 (92.0.902.49): autofill and pinch zoom, both wanted on.
//   ICoreWebView2Settings6 (swipe navigation, 94.0.992.31): wanted off while the runtime's
//     default is on, so a runtime without it would let a swipe leave the site's page.
// Interfaces that only carry what such a runtime already does by itself are not required:
// ICoreWebView2Settings9 (non-client regions, 123) is off without it, which is what the
// client wants; ICoreWebView2_13 / ICoreWebView2Profile2 (clearing browsing data, 102) only
// repeat what emptying the data directory at every start does anyway; the browser-process
// exit event (ICoreWebView2Environment5) is waited for only where present.
#define QMK_MINIMUM_RUNTIME_VERSION "94.0.992.31"
