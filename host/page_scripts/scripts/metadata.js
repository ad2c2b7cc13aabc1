// The labels of this page's window and web view.
Object.defineProperty(window.__WEFT_INTERNALS__, 'metadata', {
  value: {
    currentWindow: { label: __TEMPLATE_window_label__ },
    currentWebview: { label: __TEMPLATE_webview_label__ },
  },
});
