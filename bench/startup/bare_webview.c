/* The reference side of the start-up benchmark: the least a WebKitGTK program must do to show the
 * built page. One window, one web view, the page served from disk through a custom scheme (the
 * player serves the same files from memory through its own scheme), and a script message handler
 * that prints what the probe script reports.
 *
 * Usage: bare_webview DIST_DIR PROBE_JS DATA_DIR
 * Prints "PROBE <json>" on standard output for every report of the probe script. */

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdio.h>
#include <string.h>

static const char *dist_dir;

static const char *content_type(const char *path)
{
    const char *dot = strrchr(path, '.');
    if (!dot) return "application/octet-stream";
    if (!strcmp(dot, ".html")) return "text/html";
    if (!strcmp(dot, ".js")) return "text/javascript";
    if (!strcmp(dot, ".css")) return "text/css";
    if (!strcmp(dot, ".woff2")) return "font/woff2";
    if (!strcmp(dot, ".svg")) return "image/svg+xml";
    if (!strcmp(dot, ".png")) return "image/png";
    if (!strcmp(dot, ".json")) return "application/json";
    return "application/octet-stream";
}

static void on_scheme(WebKitURISchemeRequest *request, gpointer user_data)
{
    (void)user_data;
    const char *path = webkit_uri_scheme_request_get_path(request);
    if (!path || !*path || !strcmp(path, "/")) path = "/index.html";
    gchar *file = NULL;
    gsize size = 0;
    gchar *body = NULL;
    /* Refuse anything that climbs out of the served folder. */
    if (!strstr(path, "..")) {
        file = g_build_filename(dist_dir, path, NULL);
        if (!g_file_get_contents(file, &body, &size, NULL)) body = NULL;
    }
    g_free(file);
    if (!body) {
        GError *error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream *stream = g_memory_input_stream_new_from_data(body, (gssize)size, g_free);
    WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(stream, (gint64)size);
    webkit_uri_scheme_response_set_content_type(response, content_type(path));
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

static void on_probe(WebKitUserContentManager *ucm, WebKitJavascriptResult *result, gpointer user_data)
{
    (void)ucm;
    (void)user_data;
    JSCValue *value = webkit_javascript_result_get_js_value(result);
    char *text = jsc_value_to_string(value);
    printf("PROBE %s\n", text);
    fflush(stdout);
    g_free(text);
}

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: %s DIST_DIR PROBE_JS DATA_DIR\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);
    dist_dir = argv[1];
    gchar *probe = NULL;
    if (!g_file_get_contents(argv[2], &probe, NULL, NULL)) {
        fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    gchar *cache = g_build_filename(argv[3], "cache", NULL);
    WebKitWebsiteDataManager *manager =
        webkit_website_data_manager_new("base-data-directory", argv[3], "base-cache-directory", cache, NULL);
    g_free(cache);
    WebKitWebContext *context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context, "ovz", on_scheme, NULL, NULL);
    WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "ovz");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ovz");

    WebKitUserContentManager *ucm = webkit_user_content_manager_new();
    g_signal_connect(ucm, "script-message-received::probe", G_CALLBACK(on_probe), NULL);
    webkit_user_content_manager_register_script_message_handler(ucm, "probe");
    WebKitUserScript *script = webkit_user_script_new(probe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
    g_free(probe);

    GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm, NULL));
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1600, 900);
    gtk_window_set_title(GTK_WINDOW(window), "Startup reference");
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    /* The player lays the page out for a 1920-pixel-wide viewport and zooms it to the window. */
    webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(view), 1600.0 / 1920.0);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "ovz://localhost/index.html");
    gtk_main();
    return 0;
}
