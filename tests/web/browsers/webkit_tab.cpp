// A GTK module that WebKitGTK's MiniBrowser loads (--gtk-module) under the web
// tests: classic WebDriver can neither run a script before the page's own nor
// report what the page logs, so each web view gets, when it is realised, the
// script that KELPFORGE_TAB_SCRIPT holds, run at the start of every document
// in every frame; and each message that script posts to the "kelpforgeTab"
// handler is written to standard error as one line after "kelpforge-tab: ",
// for the driver to read. Each web view's window takes the keyboard focus once
// shown, for no window manager gives it. KELPFORGE_PAGE_ZOOM, when set, zooms
// each web view as the browser's Ctrl + and Ctrl - do; KELPFORGE_REDUCED_MOTION=1
// starts the browser with the desktop asking for reduced motion.
//
// The driver asks for more through the "kelpforgeBrowser" handler, whose
// answer comes once it is done: ["addInitScript", source] runs that script
// too at the start of every document from the next on, and ["reduceMotion",
// true or false] changes the desktop's setting under the open page, as GNOME's
// "Reduce animation" does (WebKitGTK's prefers-reduced-motion follows it).
//
// Built by the host's compiler beside a WebAssembly build, where neither GLib's
// nor WebKitGTK's headers for the host need be installed: the few functions it
// calls are declared here, and found in the browser that loads it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
using GType = unsigned long;
struct GValue {
  GType type;
  unsigned long data[2];
};
using EmissionHook = int (*)(void* hint, unsigned count, const GValue* values, void* data);

unsigned g_signal_lookup(const char* name, GType type);
unsigned long g_signal_add_emission_hook(unsigned signal, unsigned detail, EmissionHook hook,
                                         void* data, void (*destroy)(void*));
unsigned long g_signal_connect_data(void* instance, const char* signal, void (*handler)(),
                                    void* data, void (*destroy)(void*, void*), int flags);
void* g_type_class_ref(GType type);
int g_type_check_instance_is_a(void* instance, GType type);
void* g_value_get_object(const GValue* value);
void* g_object_get_data(void* object, const char* key);
void g_object_set_data(void* object, const char* key, void* data);
void g_object_set(void* object, const char* property, ...);
void g_object_unref(void* object);
void g_free(void* memory);
GType gtk_widget_get_type();
void* gtk_widget_get_toplevel(void* widget);
int gtk_widget_get_mapped(void* widget);
GType gtk_window_get_type();
void gtk_window_present(void* window);
void* gtk_settings_get_default();

GType webkit_web_view_get_type();
void* webkit_web_view_get_user_content_manager(void* view);
void* webkit_user_script_new(const char* source, int frames, int time, const char* const* allow,
                             const char* const* block);
void webkit_user_script_unref(void* script);
void webkit_web_view_set_zoom_level(void* view, double zoom);
void webkit_user_content_manager_add_script(void* manager, void* script);
int webkit_user_content_manager_register_script_message_handler(void* manager, const char* name);
int webkit_user_content_manager_register_script_message_handler_with_reply(void* manager,
                                                                           const char* name,
                                                                           const char* world);
void webkit_script_message_reply_return_value(void* reply, void* value);
void* webkit_javascript_result_get_js_value(void* result);
char* jsc_value_to_string(void* value);
int jsc_value_to_boolean(void* value);
void* jsc_value_object_get_property_at_index(void* value, unsigned index);
void* jsc_value_get_context(void* value);
void* jsc_value_new_boolean(void* context, int value);
}

namespace {

// WebKitGTK's WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES and
// WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START.
constexpr int inject_all_frames = 0;
constexpr int inject_at_document_start = 0;

void received(void*, void* result, void*) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::fprintf(stderr, "kelpforge-tab: %s\n", text);
  g_free(text);
}

void addScript(void* manager, const char* source) {
  void* script =
      webkit_user_script_new(source, inject_all_frames, inject_at_document_start, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void reduceMotion(bool reduce) {
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", reduce ? 0 : 1, nullptr);
}

// Answers true once done, false for a request it does not know.
int asked(void* manager, void* message, void* reply, void*) {
  void* name = jsc_value_object_get_property_at_index(message, 0);
  void* argument = jsc_value_object_get_property_at_index(message, 1);
  char* command = jsc_value_to_string(name);
  bool known = true;
  if (std::strcmp(command, "addInitScript") == 0) {
    char* source = jsc_value_to_string(argument);
    addScript(manager, source);
    g_free(source);
  } else if (std::strcmp(command, "reduceMotion") == 0) {
    reduceMotion(jsc_value_to_boolean(argument) != 0);
  } else {
    known = false;
  }
  g_free(command);
  void* answer = jsc_value_new_boolean(jsc_value_get_context(message), known);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  g_object_unref(argument);
  g_object_unref(name);
  return 1;
}

// The X screen has no window manager to give a window the keyboard focus, and
// WebKit deems a page in a window without it inactive: no :focus-within, no
// focus ring, document.hasFocus() false. WebDriver's keys reach the page all the
// same, so a tab's window takes the focus itself once it is on screen, as a
// desktop gives it to a window that opens.
int focus(void* window, void*, void*) {
  gtk_window_present(window);
  return 0;
}

void focusOnceShown(void* view) {
  void* window = gtk_widget_get_toplevel(view);
  if (!g_type_check_instance_is_a(window, gtk_window_get_type())) return;
  if (g_object_get_data(window, "kelpforge-focus") != nullptr) return;
  g_object_set_data(window, "kelpforge-focus", window);
  g_signal_connect_data(window, "map-event", reinterpret_cast<void (*)()>(focus), nullptr, nullptr,
                        0);
  if (gtk_widget_get_mapped(window)) gtk_window_present(window);
}

int realized(void*, unsigned, const GValue* values, void*) {
  void* widget = g_value_get_object(&values[0]);
  if (!g_type_check_instance_is_a(widget, webkit_web_view_get_type())) return 1;
  focusOnceShown(widget);
  if (const char* zoom = std::getenv("KELPFORGE_PAGE_ZOOM")) {
    webkit_web_view_set_zoom_level(widget, std::strtod(zoom, nullptr));
  }
  // Web views may share one content manager: it gets the script once.
  void* manager = webkit_web_view_get_user_content_manager(widget);
  if (g_object_get_data(manager, "kelpforge-tab") != nullptr) return 1;
  g_object_set_data(manager, "kelpforge-tab", manager);

  const char* source = std::getenv("KELPFORGE_TAB_SCRIPT");
  addScript(manager, source != nullptr ? source : "");
  webkit_user_content_manager_register_script_message_handler(manager, "kelpforgeTab");
  g_signal_connect_data(manager, "script-message-received::kelpforgeTab",
                        reinterpret_cast<void (*)()>(received), nullptr, nullptr, 0);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, "kelpforgeBrowser", nullptr);
  g_signal_connect_data(manager, "script-message-with-reply-received::kelpforgeBrowser",
                        reinterpret_cast<void (*)()>(asked), nullptr, nullptr, 0);
  return 1;
}

}  // namespace

extern "C" void gtk_module_init(int*, char***) {
  if (const char* reduce = std::getenv("KELPFORGE_REDUCED_MOTION")) {
    reduceMotion(std::strcmp(reduce, "1") == 0);
  }
  // The class holds the signal; it is made before any widget is.
  g_type_class_ref(gtk_widget_get_type());
  g_signal_add_emission_hook(g_signal_lookup("realize", gtk_widget_get_type()), 0, realized,
                             nullptr, nullptr);
}
