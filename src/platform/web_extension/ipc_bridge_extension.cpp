// Web-process extension of the webview host. It defines the page's IPC bridge
// object in the top-level frame of app-origin pages only, forwards each call
// to the UI process (which checks frame and origin again before anything
// runs) and hands events from the UI process to the page's listeners.
//
// Loaded into the webview's own process: it must not link the host library
// nor any sanitizer runtime.

#include <gio/gio.h>
#include <webkit2/webkit-web-extension.h>

#include <string>

#include "platform/gtk_bridge_protocol.h"

namespace {

namespace bridge = qv::platform::bridge;

// Both are set once, before the signal handlers are connected, and only read afterwards. They
// decide which documents receive a bridge.
std::string g_app_scheme;
std::string g_app_host;

// Key under which the page object holds the current document's dispatch function. No value under
// it means that events are dropped.
constexpr char kDispatchKey[] = "qv-bridge-dispatch";

// Evaluated once per app-origin top-level document, before page scripts. It
// takes the native sender and returns the event dispatcher. Built-ins are
// captured now so that page scripts replacing them later cannot intercept
// answers.
constexpr char kBridgeFactory[] = R"JS(
(function (send) {
  'use strict';
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const PromiseCtor = Promise;
  const defer = setTimeout;
  const listeners = Object.create(null);

  function invoke(command, payload) {
    return new PromiseCtor(function (resolve, reject) {
      if (typeof command !== 'string') {
        reject('IPC command name must be a string');
        return;
      }
      let text;
      try {
        text = payload === undefined ? '{}' : stringify(payload);
      } catch (error) {
        reject(String(error));
        return;
      }
      if (typeof text !== 'string') {
        reject('IPC payload is not JSON-serialisable');
        return;
      }
      send(command, text, function (ok, answer) {
        // Answers and events both go through the timer queue, so the page
        // sees them in the order the native side sent them, and never runs
        // inside the native callback.
        defer(function () {
          let value;
          try {
            value = parse(answer);
          } catch (error) {
            reject('IPC answer is not JSON: ' + String(answer));
            return;
          }
          if (ok) resolve(value); else reject(value);
        }, 0);
      });
    });
  }

  function listen(event, handler) {
    if (typeof event !== 'string' || typeof handler !== 'function')
      throw new TypeError('listen(event: string, handler: function)');
    const list = listeners[event] || (listeners[event] = []);
    const entry = { handler: handler };
    list.push(entry);
    return function unlisten() {
      const current = listeners[event];
      if (!current) return;
      const index = current.indexOf(entry);
      if (index >= 0) current.splice(index, 1);
    };
  }

  Object.defineProperty(window, '__QUORVANE_IPC__', {
    value: Object.freeze({ invoke: invoke, listen: listen }),
    writable: false, configurable: false, enumerable: false,
  });

  return function dispatch(event, payloadText) {
    defer(function () {
      const list = listeners[event];
      if (!list) return;
      let payload;
      try { payload = parse(payloadText); } catch (error) { return; }
      for (const entry of list.slice()) {
        try { entry.handler(payload, event); } catch (error) { console.error(error); }
      }
    }, 0);
  };
})
)JS";

// What the native sender needs to know about its frame; weak, so a bridge
// function kept alive by the page's garbage does not keep the page alive.
struct SenderBinding {
  // GWeakRef must not be moved or copied as plain bytes, so the binding lives on the heap and is
  // set up and cleared in place.
  GWeakRef page;
  GWeakRef frame;
};

// Called by JavaScriptCore when the `send` function is released, which ends the binding's life.
void free_binding(gpointer data) {
  auto* binding = static_cast<SenderBinding*>(data);
  g_weak_ref_clear(&binding->page);
  g_weak_ref_clear(&binding->frame);
  delete binding;
}

// `json` must be valid JSON even for a failure, because the page's callback parses it before it
// resolves or rejects the promise.
void settle(JSCValue* callback, bool ok, const char* json) {
  JSCValue* result =
      jsc_value_function_call(callback, G_TYPE_BOOLEAN, ok, G_TYPE_STRING, json, G_TYPE_NONE);
  if (result != nullptr) g_object_unref(result);
  // An exception thrown by the callback is dropped here, so it does not remain pending in the
  // context for later calls.
  jsc_context_clear_exception(jsc_value_get_context(callback));
}

// Completes one on_send call. `data` is the reference to the callback taken there, and each path
// through this function settles the callback once and then releases it.
void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  JSCValue* callback = static_cast<JSCValue*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  GVariant* params = reply != nullptr ? webkit_user_message_get_parameters(reply) : nullptr;
  // The type is checked first because g_variant_get requires the format to match; a mismatched
  // reply is treated as a failure.
  if (params != nullptr && g_variant_is_of_type(params, G_VARIANT_TYPE(bridge::kReplyParams))) {
    gboolean ok = FALSE;
    const char* json = nullptr;
    // The `&` borrows the string from `params`, so `reply` may be released only after settle() has
    // used it.
    g_variant_get(params, "(b&s)", &ok, &json);
    settle(callback, ok, json);
  } else {
    // Quoting makes the message a JSON string, so characters such as '"' in the error text do not
    // break the page's parse.
    const std::string why = bridge::json_quote(
        std::string("IPC bridge failure: ") +
        (error != nullptr ? error->message : "malformed answer"));
    settle(callback, false, why.c_str());
  }
  if (reply != nullptr) g_object_unref(reply);
  g_clear_error(&error);
  g_object_unref(callback);
}

// Native side of the page's send(command, text, callback). It returns at once; the answer arrives
// later through on_reply.
void on_send(const char* command, const char* payload, JSCValue* callback, gpointer data) {
  auto* binding = static_cast<SenderBinding*>(data);
  // g_weak_ref_get returns a strong reference or null, so both objects stay alive during this call
  // and each non-null one is released at the end.
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&binding->page));
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&binding->frame));
  if (page == nullptr || frame == nullptr || !jsc_value_is_function(callback)) {
    // Settled straight away so that the page's promise is rejected instead of staying pending. The
    // inner quotes make the text a JSON string.
    if (jsc_value_is_function(callback)) settle(callback, false, "\"IPC bridge: the page is gone\"");
  } else {
    const char* frame_uri = webkit_frame_get_uri(frame);
    // The main-frame flag and the address are read at the time of the call, not when the bridge
    // was installed, so the UI process judges the frame as it is now. Null strings are replaced
    // because a GVariant string cannot be null.
    GVariant* params = g_variant_new(bridge::kInvokeParams, command != nullptr ? command : "",
                                     payload != nullptr ? payload : "null",
                                     webkit_frame_is_main_frame(frame),
                                     frame_uri != nullptr ? frame_uri : "");
    WebKitUserMessage* message = webkit_user_message_new(bridge::kInvokeMessage, params);
    // The extra reference keeps the callback alive until on_reply releases it. The message starts
    // with a floating reference, which the send takes over, so it is not released here.
    webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, g_object_ref(callback));
  }
  if (page != nullptr) g_object_unref(page);
  if (frame != nullptr) g_object_unref(frame);
}

// Evaluates the factory, calls it with a native `send` and stores the dispatcher it returns on the
// page. The page reaches native code only through that function.
void install_bridge(WebKitWebPage* page, WebKitFrame* frame, WebKitScriptWorld* world) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* factory = jsc_context_evaluate(context, kBridgeFactory, -1);
  auto* binding = new SenderBinding;
  g_weak_ref_init(&binding->page, page);
  g_weak_ref_init(&binding->frame, frame);
  // The function takes over `binding` and frees it through free_binding. The three declared
  // parameter types must match the first three of on_send, as G_CALLBACK removes the compiler's
  // check.
  JSCValue* sender = jsc_value_new_function(context, "send", G_CALLBACK(on_send), binding,
                                            free_binding, G_TYPE_NONE, 3, G_TYPE_STRING,
                                            G_TYPE_STRING, JSC_TYPE_VALUE);
  JSCValue* dispatch = jsc_value_function_call(factory, JSC_TYPE_VALUE, sender, G_TYPE_NONE);
  if (dispatch != nullptr && jsc_value_is_function(dispatch)) {
    // The page gets a reference of its own, since the local one is released below; g_object_unref
    // runs when the entry is replaced or the page goes away.
    g_object_set_data_full(G_OBJECT(page), kDispatchKey, g_object_ref(dispatch), g_object_unref);
  } else {
    g_object_set_data(G_OBJECT(page), kDispatchKey, nullptr);
    JSCException* exception = jsc_context_get_exception(context);
    g_warning("quorvane bridge: installation failed: %s",
              exception != nullptr ? jsc_exception_get_message(exception) : "no dispatcher");
  }
  // Comes after the warning, whose text is read from the pending exception.
  jsc_context_clear_exception(context);
  if (dispatch != nullptr) g_object_unref(dispatch);
  g_object_unref(sender);
  g_object_unref(factory);
  g_object_unref(context);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  // Subframes get no bridge, and they must return before the reset below, or loading an iframe
  // would cut the main document off from its events.
  if (!webkit_frame_is_main_frame(frame)) return;
  // A new top-level document: events must not reach the previous one's
  // listeners, whatever origin the new one has.
  g_object_set_data(G_OBJECT(page), kDispatchKey, nullptr);
  const char* uri = webkit_frame_get_uri(frame);
  // A document without an address or of another origin is left with no bridge and no dispatcher.
  if (uri == nullptr || !bridge::uri_has_origin(uri, g_app_scheme, g_app_host)) return;
  install_bridge(page, frame, world);
}

// Passes one event from the UI process to the dispatcher, which queues it for the listeners.
// Returning FALSE leaves a message of another name to other handlers; TRUE marks it as dealt with,
// even when it is dropped.
gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), bridge::kEventMessage) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  auto* dispatch = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(page), kDispatchKey));
  // No dispatcher is a normal case, for instance while a page of another origin is shown.
  if (dispatch == nullptr || params == nullptr ||
      !g_variant_is_of_type(params, G_VARIANT_TYPE(bridge::kEventParams)))
    return TRUE;
  const char* event = nullptr;
  const char* payload = nullptr;
  g_variant_get(params, "(&s&s)", &event, &payload);
  JSCValue* result =
      jsc_value_function_call(dispatch, G_TYPE_STRING, event, G_TYPE_STRING, payload, G_TYPE_NONE);
  if (result != nullptr) g_object_unref(result);
  // Clears a failed dispatch, so that its exception is not still pending when the next event
  // arrives.
  jsc_context_clear_exception(jsc_value_get_context(dispatch));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace

// Entry point that WebKit looks up by name in the loaded module, hence the C linkage and the
// export.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data) {
  auto* data = const_cast<GVariant*>(user_data);
  // Without a well-formed origin no signal is connected, so no page gets a bridge.
  if (data == nullptr || !g_variant_is_of_type(data, G_VARIANT_TYPE(bridge::kInitParams))) {
    g_warning("quorvane bridge: no app origin given; the bridge stays off");
    return;
  }
  const char* scheme = nullptr;
  const char* host = nullptr;
  g_variant_get(data, "(&s&s)", &scheme, &host);
  // Copied into the globals because the borrowed pointers are valid only as long as `data`.
  g_app_scheme = scheme;
  g_app_host = host;
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
