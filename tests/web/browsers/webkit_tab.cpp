// A GTK module that WebKitGTK's MiniBrowser loads (--gtk-module) under the web
// tests: classic WebDriver can neither run a script before the page's own nor
// report what the page logs, so each web view gets, when it is realised, the
// script that KELPFORGE_TAB_SCRIPT holds, run at the start of every document
// in every frame; and each message that script posts to the "kelpforgeTab"
// handler is written to standard error as one line after "kelpforge-tab: ",
// for the driver to read. KELPFORGE_PAGE_ZOOM, when set, zooms each web view
// as the browser's Ctrl + and Ctrl - do.
//
// Built by the host's compiler beside a WebAssembly build, where neither GLib's
// nor WebKitGTK's headers for the host need be installed: the few functions it
// calls are declared here, and found in the browser that loads it.
#include <cstdio>
#include <cstdlib>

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
void g_free(void* memory);
GType gtk_widget_get_type();

GType webkit_web_view_get_type();
void* webkit_web_view_get_user_content_manager(void* view);
void* webkit_user_script_new(const char* source, int frames, int time, const char* const* allow,
                             const char* const* block);
void webkit_user_script_unref(void* script);
void webkit_web_view_set_zoom_level(void* view, double zoom);
void webkit_user_content_manager_add_script(void* manager, void* script);
int webkit_user_content_manager_register_script_message_handler(void* manager, const char* name);
void* webkit_javascript_result_get_js_value(void* result);
char* jsc_value_to_string(void* value);
}

namespace {

constexpr int kInjectAllFrames = 0;
constexpr int kInjectAtDocumentStart = 0;

void received(void*, void* result, void*) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::fprintf(stderr, "kelpforge-tab: %s\n", text);
  g_free(text);
}

int realized(void*, unsigned, const GValue* values, void*) {
  void* widget = g_value_get_object(&values[0]);
  if (!g_type_check_instance_is_a(widget, webkit_web_view_get_type())) return 1;
  if (const char* zoom = std::getenv("KELPFORGE_PAGE_ZOOM")) {
    webkit_web_view_set_zoom_level(widget, std::strtod(zoom, nullptr));
  }
  // Web views may share one content manager: it gets the script once.
  void* manager = webkit_web_view_get_user_content_manager(widget);
  if (g_object_get_data(manager, "kelpforge-tab") != nullptr) return 1;
  g_object_set_data(manager, "kelpforge-tab", manager);

  const char* source = std::getenv("KELPFORGE_TAB_SCRIPT");
  void* script = webkit_user_script_new(source != nullptr ? source : "", kInjectAllFrames,
                                        kInjectAtDocumentStart, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler(manager, "kelpforgeTab");
  g_signal_connect_data(manager, "script-message-received::kelpforgeTab",
                        reinterpret_cast<void (*)()>(received), nullptr, nullptr, 0);
  return 1;
}

}  // namespace

extern "C" void gtk_module_init(int*, char***) {
  // The class holds the signal; it is made before any widget is.
  g_type_class_ref(gtk_widget_get_type());
  g_signal_add_emission_hook(g_signal_lookup("realize", gtk_widget_get_type()), 0, realized,
                             nullptr, nullptr);
}
