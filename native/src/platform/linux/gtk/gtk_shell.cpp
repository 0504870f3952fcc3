// The window on Linux: GTK 3 with a WebKitGTK 4.1 web view that shows only the
// program's own scheme. Everything GTK is touched on the main thread; other
// threads reach it through g_idle_add, which is safe from any thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <string>

#include "platform/bridge_script.h"
#include "platform/linux/linux_tray.h"
#include "platform/single_instance.h"
#include "platform/window_shell.h"

namespace ambertide::platform {
namespace {

// The name of WebKit's script message handler the bridge posts to.
constexpr char bridge_handler_name[] = "ambertide";

// Data that posted tasks and late replies may reach after the shell is gone:
// only plain values and pointers that the shell clears on the main thread.
struct State {
  ShellConfig config;
  ShellHooks hooks;
  std::string token = random_bridge_token();
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GMainLoop* loop = nullptr;
  bool exiting = false;
  int exit_code = 0;
  bool loop_over = false;  // main thread only: the loop has returned, or never will
  std::atomic<bool> loop_ended{false};
};

bool post(const std::shared_ptr<State>& state, std::function<void()> task) {
  if (state->loop_ended.load()) return false;
  auto* boxed = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (const std::exception& e) {
          std::cerr << "a task on the main thread failed: " << e.what() << "\n";
        } catch (...) {
          std::cerr << "a task on the main thread failed\n";
        }
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  return true;
}

void run_script(const std::shared_ptr<State>& state, std::string script) {
  post(state, [state, script = std::move(script)] {
    if (state->view == nullptr) return;
    webkit_web_view_evaluate_javascript(state->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  });
}

void serve_own_scheme(WebKitURISchemeRequest* request, gpointer data) {
  const auto* state = static_cast<const State*>(data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const UiFile* file = find_own_ui_file(state->config.files, own_scheme_origin, uri);
  if (file == nullptr) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such file: %s", uri.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(
      file->bytes.data(), static_cast<gssize>(file->bytes.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->bytes.size()));
  const std::string mime(mime_type_for(file->path));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& header : ui_file_headers(*file, state->config.content_security_policy)) {
    soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Every navigation away from the own scheme and every new window is refused.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && is_own_uri(own_scheme_origin, uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

class GtkShell final : public WindowShell {
 public:
  explicit GtkShell(ShellConfig config) : state_(std::make_shared<State>()) {
    state_->config = std::move(config);
  }

  ~GtkShell() override {
    state_->loop_ended = true;
    state_->loop_over = true;
    if (state_->window != nullptr) gtk_widget_destroy(state_->window);
    state_->window = nullptr;
    state_->view = nullptr;
    if (context_ != nullptr) g_object_unref(context_);
    // Tasks still queued hold copies of the state; let them run out here.
    for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) {
      g_main_context_iteration(nullptr, FALSE);
    }
    if (state_->loop != nullptr) g_main_loop_unref(state_->loop);
    state_->loop = nullptr;
  }

  void set_hooks(ShellHooks hooks) override { state_->hooks = std::move(hooks); }

  util::Result<Startup> build(const std::vector<std::string>& args,
                              const std::string& cwd) override {
    // The claim comes first: a second start needs neither a display nor a window.
    auto state = state_;
    auto claim = claim_single_instance(
        state_->config.app_id, {args, cwd}, [state](SecondStart s, SecondStartReply reply) {
          // A loop that is ending leaves the reply unanswered (a failed post
          // drops it at once): the start then hears that this process is ending.
          post(state, [state, start = std::move(s), reply]() mutable {
            if (state->exiting || state->loop_over) return;
            reply.taken();
            if (state->hooks.on_second_instance) state->hooks.on_second_instance(std::move(start));
          });
        });
    if (!claim) return util::fail("single instance: " + claim.error());
    if (*claim == nullptr) return Startup::handed_over;
    instance_ = std::move(*claim);

    if (!gtk_init_check(nullptr, nullptr)) {
      return util::fail("no display to open the window on");
    }
    create_window();
    return Startup::primary;
  }

  int run() override {
    auto state = state_;
    state->loop = g_main_loop_new(nullptr, FALSE);
    post(state, [state] {
      if (state->hooks.on_setup) state->hooks.on_setup();
      if (state->hooks.on_run_event) state->hooks.on_run_event(RunEvent::ready);
    });
    g_main_loop_run(state->loop);
    state->loop_over = true;
    // No loop answers the window any more: it goes before the program's own
    // exit work, and later starts stop handing over to this process.
    if (state->window != nullptr) {
      gtk_widget_hide(state->window);
      gdk_display_flush(gtk_widget_get_display(state->window));
    }
    if (instance_) instance_->close_hand_over();
    try {
      if (state->hooks.on_run_event) state->hooks.on_run_event(RunEvent::exit);
    } catch (...) {
      std::cerr << "the exit handler failed\n";
    }
    state->loop_ended = true;
    return state->exit_code;
  }

  util::Status emit(std::string_view event, std::string payload_json) override {
    if (state_->loop_ended.load()) return util::fail("the event loop has ended");
    run_script(state_, event_script(event, compact_json_value(std::move(payload_json))));
    return {};
  }

  util::Status post_to_main(std::function<void()> task) override {
    if (!post(state_, std::move(task))) return util::fail("the event loop has ended");
    return {};
  }

  void show_main_window() override {
    auto state = state_;
    post(state, [state] {
      if (state->window == nullptr) return;
      gtk_widget_show_all(state->window);
      gtk_window_deiconify(GTK_WINDOW(state->window));
      gtk_window_present(GTK_WINDOW(state->window));
    });
  }

  void hide_main_window() override {
    auto state = state_;
    post(state, [state] {
      if (state->window != nullptr) gtk_widget_hide(state->window);
    });
  }

  void request_exit(int code) override {
    auto state = state_;
    post(state, [state, code] {
      if (!state->exiting) {
        state->exiting = true;
        state->exit_code = code;
      }
      if (state->loop != nullptr) g_main_loop_quit(state->loop);
    });
  }

  util::Result<std::shared_ptr<TrayIcon>> create_tray(TraySpec spec) override {
    return create_linux_tray(std::move(spec));
  }

  bool main_window_visible() const override {
    return state_->window != nullptr && gtk_widget_get_visible(state_->window);
  }

  std::string page_uri() const override {
    if (state_->view == nullptr) return {};
    const char* uri = webkit_web_view_get_uri(state_->view);
    return uri != nullptr ? uri : "";
  }

 private:
  void create_window() {
    State* state = state_.get();
    context_ = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context_, std::string(own_scheme).c_str(),
                                           serve_own_scheme, state, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security,
                                                          std::string(own_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                std::string(own_scheme).c_str());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string script = bridge_script(
        state->token,
        "((handler) => (text) => handler.postMessage(text))(window.webkit.messageHandlers." +
            std::string(bridge_handler_name) + ")");
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    g_signal_connect(
        content, (std::string("script-message-received::") + bridge_handler_name).c_str(),
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
          static_cast<GtkShell*>(data)->on_message(result);
        }),
        this);
    webkit_user_content_manager_register_script_message_handler(content, bridge_handler_name);

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                              "user-content-manager", content, nullptr));
    g_object_unref(content);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    // The page is a small interface that mostly holds still. Drawn without
    // compositing it repaints only what changed; composited, the whole window
    // is composited again for every step of an animation, which a computer
    // without a GPU (or a virtual display) pays for on the CPU.
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), state->config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), state->config.width, state->config.height);
    GdkGeometry hints{};
    hints.min_width = state->config.min_width;
    hints.min_height = state->config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                       static_cast<GtkShell*>(data)->on_close_requested();
                       return TRUE;  // the hook decides; the window is never destroyed here
                     }),
                     this);

    state->window = window;
    state->view = WEBKIT_WEB_VIEW(view);
    const std::string page = std::string(own_scheme_origin) + "/" + state->config.page;
    webkit_web_view_load_uri(state->view, page.c_str());
  }

  void on_close_requested() {
    CloseDecision decision = CloseDecision::close;
    try {
      if (state_->hooks.on_close_requested) decision = state_->hooks.on_close_requested();
    } catch (...) {
      std::cerr << "the close handler failed\n";
      decision = CloseDecision::keep_open;
    }
    if (decision == CloseDecision::close) request_exit(0);
  }

  // Answers only our own bridge script in the top frame of our own page.
  void on_message(WebKitJavascriptResult* result) {
    if (state_->view == nullptr || !is_own_uri(own_scheme_origin, page_uri())) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    auto request = parse_bridge_message(text, state_->token);
    g_free(text);
    if (!request) return;
    auto state = state_;
    Reply reply([state, id_json = request->id_json](bool ok, std::string json) {
      run_script(state, answer_script(id_json, ok, compact_json_value(std::move(json))));
    });
    dispatch_bridge_request(state_->hooks.on_invoke, std::move(*request), std::move(reply));
  }

  std::shared_ptr<State> state_;
  std::unique_ptr<InstanceGuard> instance_;
  WebKitWebContext* context_ = nullptr;
};

}  // namespace

std::unique_ptr<WindowShell> make_window_shell(ShellConfig config) {
  return std::make_unique<GtkShell>(std::move(config));
}

}  // namespace ambertide::platform
