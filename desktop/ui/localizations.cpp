/*
 * Builds the front end's lookup table of display texts from a fixed array of rows, each a key with
 * its English and Chinese text. The array holds compile-time UTF-16 literals, and translations()
 * turns them into a QHash on its first call. Every later call returns that same read-only table.
 * Each key maps to an inner hash with the two entries "en" and "zh", so a lookup is table[key]
 * followed by the language code.
 */
#include "ui/localizations.hpp"

#include <iterator>
#include <memory>

namespace orvanta {
namespace {

// One entry of the static text array; all three fields point at string literals, which live for
// the whole program, so the array can be constexpr and needs no initialisation at run time.
struct Row {
  // Becomes the outer hash key; if two rows shared a key, QHash::insert would keep only the later
  // row's texts and the table would hold fewer keys than the array has rows.
  const char16_t* key;
  // Stored under the language code "en"; the text is copied as written, with no trimming or
  // substitution.
  const char16_t* english;
  // Stored under the language code "zh"; as a UTF-16 literal it needs no conversion from the
  // source file's character set before it is copied.
  const char16_t* chinese;
};

// Every text the front end shows, in English and Chinese. The texts are
// exact: "..." is three full stops, the Chinese punctuation is full-width
// where written so, and "%@" marks are filled in by the callers.
constexpr Row rows[] = {
    {u"sidebar.wrenfold.title", u"Wrenfold", u"Wrenfold"},
    {u"sidebar.wrenfold.subtitle", u"WebSocket Extension", u"WebSocket 扩展"},
    {u"sidebar.wrenfold.preview", u"Connected to Chrome Extension. Ready for commands.", u"已连接到 Chrome 扩展。准备接收命令。"},
    {u"sidebar.cobaltfin.title", u"Cobaltfin", u"Cobaltfin"},
    {u"sidebar.cobaltfin.subtitle", u"AI Platform Hub", u"AI 平台中心"},
    {u"sidebar.cobaltfin.preview", u"Monitor ChatGPT, Gemini, Grok tabs and status.", u"监控 ChatGPT、Gemini、Grok 标签页和状态。"},
    {u"sidebar.logs.title", u"Bridge Logs", u"桥接日志"},
    {u"sidebar.logs.subtitle", u"System", u"系统"},
    {u"sidebar.logs.preview", u"Waiting for local service connection...", u"等待本地服务连接..."},
    {u"sidebar.instances.title", u"Connected Instances", u"已连接实例"},
    {u"sidebar.instances.subtitle", u"Multi-Profile", u"多配置"},
    {u"sidebar.instances.preview", u"View all online browser extension instances", u"查看所有在线的浏览器扩展实例"},

    {u"app.quit", u"Quit", u"退出"},
    {u"app.help", u"Help", u"帮助"},
    {u"app.open", u"Open Orvanta", u"打开 Orvanta"},
    {u"app.start_failed", u"Service Not Started", u"服务未启动"},
    {u"app.start_problem", u"Service Started With Problems", u"服务已启动，但存在问题"},
    {u"app.start_partly", u"Service Not Listening Everywhere", u"服务未能全部监听"},
    {u"app.log_disk_full", u"The disk that holds the log is full: %@. Log lines are kept only in memory (the newest 1 MiB) until there is room on it again.", u"存放日志的磁盘已满：%@。在磁盘重新有可用空间之前，日志仅保存在内存中（最新的 1 MiB）。"},
    {u"app.log_memory_only", u"The log cannot be written to disk: %@. Log lines are kept only in memory (the newest 1 MiB) until the log can be written again.", u"无法将日志写入磁盘：%@。在日志重新可写之前，日志仅保存在内存中（最新的 1 MiB）。"},

    {u"detail.placeholder", u"Select an item from the sidebar to view content", u"选择左侧列表项查看内容"},
    {u"detail.for_human", u"For Human", u"人类视图"},
    {u"detail.for_skarn", u"For Skarn", u"Skarn 视图"},

    {u"api.title", u"API Endpoints", u"API 端点"},
    {u"api.x_title", u"X (Twitter) API", u"X (Twitter) API"},
    {u"api.ai_title", u"AI Platform API", u"AI 平台 API"},
    {u"api.endpoints", u"API ENDPOINTS", u"API 端点"},
    {u"api.method", u"Method", u"方法"},
    {u"api.path", u"Path", u"路径"},
    {u"api.summary", u"SUMMARY", u"摘要"},
    {u"api.description", u"DESCRIPTION", u"描述"},
    {u"api.request_body", u"REQUEST BODY", u"请求体"},
    {u"api.curl_example", u"cURL EXAMPLE", u"cURL 示例"},
    {u"api.response_format", u"RESPONSE FORMAT", u"响应格式"},

    {u"settings.title", u"Settings", u"设置"},
    {u"settings.language", u"Language", u"语言"},
    {u"settings.language.description", u"Choose your preferred language", u"选择您的首选语言"},
    {u"settings.theme", u"Theme", u"主题"},
    {u"settings.theme.description", u"Choose your preferred theme", u"选择您的首选主题"},
    {u"settings.theme.dark", u"Dark", u"深色"},
    {u"settings.theme.light", u"Light", u"浅色"},
    {u"settings.theme.auto", u"Auto", u"自动"},
    {u"settings.version_format", u"Version %@(%@)", u"版本号v.%@(%@)"},
    {u"settings.rest_api", u"REST API", u"REST API"},
    {u"settings.rest_api.description", u"Configure REST API server settings", u"配置 REST API 服务器设置"},
    {u"settings.rest_api.port", u"Port", u"端口"},
    {u"settings.rest_api.enable", u"Enable REST API Server", u"启用 REST API 服务器"},
    {u"settings.websocket", u"WebSocket", u"WebSocket"},
    {u"settings.websocket.description", u"Configure WebSocket server settings", u"配置 WebSocket 服务器设置"},
    {u"settings.websocket.port", u"Port", u"端口"},
    {u"settings.save", u"Save", u"保存"},
    {u"settings.saved", u"Settings Saved", u"设置已保存"},
    {u"settings.saved.message", u"Your settings have been saved successfully.", u"您的设置已成功保存。"},
    {u"settings.saved.not_saved", u"Saved, except the invalid edits in: %@", u"已保存，但以下卡片的无效修改未保存：%@"},
    {u"settings.confirm", u"OK", u"确定"},
    {u"settings.subtitle", u"Manage your instance protocols and local environment behaviors.", u"管理实例协议和本地环境行为。"},
    {u"settings.general", u"General", u"通用"},
    {u"settings.keep_on_top", u"Keep window on top", u"窗口置顶"},
    {u"settings.keep_on_top.hint", u"Ensure Orvanta remains visible above other applications.", u"确保 Orvanta 保持在其他应用程序之上。"},
    {u"settings.cobaltfin_websocket", u"Cobaltfin WebSocket", u"Cobaltfin WebSocket"},
    {u"settings.wrenfold_websocket", u"Wrenfold WebSocket", u"Wrenfold WebSocket"},
    {u"settings.lan_ip_addresses", u"LAN IP ADDRESSES (OPTIONAL)", u"局域网 IP 地址（可选）"},
    {u"settings.lan_ip_missing", u"Not on this machine", u"本机已无此地址"},
    {u"settings.address_required", u"A service needs an address: enter a port or tick a LAN address.", u"服务至少需要一个地址：请填写端口或勾选局域网地址。"},
    {u"settings.save_failed", u"Settings Not Saved", u"设置未保存"},
    {u"settings.save_failed.not_stored", u"The settings could not be stored, so nothing was changed: %@ holds what it held before, %@ was not written, and the service keeps listening where it did.", u"无法保存设置，因此未做任何更改：%@ 保持原有内容，%@ 未被写入，服务继续在原来的地址上监听。"},
    {u"settings.save_failed.config_file", u"The service configuration file could not be written: %@", u"无法写入服务配置文件：%@"},
    {u"settings.save_failed.addresses", u"The service could not listen on:", u"服务无法监听以下地址："},
    {u"settings.save_failed.start", u"The service did not start every listener (code %@).", u"服务未能启动全部监听（代码 %@）。"},
    {u"settings.choice_not_stored", u"The choice could not be stored, so nothing was changed.", u"无法保存此选择，因此未做任何更改。"},
    {u"settings.file_unusable", u"The settings file was not read: %@. The other settings are at their defaults, and changes cannot be stored until that file is a readable regular file of at most 1 MiB again.", u"未读取设置文件：%@。其他设置为默认值；在该文件重新成为可读取且不超过 1 MiB 的普通文件之前，无法保存更改。"},
    {u"settings.served_last_saved", u"The service runs the addresses last saved in %@.", u"服务使用上次保存在 %@ 中的地址。"},
    {u"settings.served_defaults", u"The service runs its default addresses, since there were none to read in %@.", u"服务使用默认地址，因为 %@ 中没有可读取的地址。"},
    {u"settings.saved_partly", u"Saved, Not Listening Everywhere", u"已保存，但未能全部监听"},
    {u"settings.saved_not_started", u"Saved, Service Not Started", u"已保存，但服务未启动"},
    {u"settings.saved.stored", u"The settings were saved: the service runs them, and the next launch uses them.", u"设置已保存：服务正在使用这些设置，下次启动也将使用它们。"},
    {u"settings.port_invalid", u"A port is a number from 1 to 65535, written in digits.", u"端口必须是 1 到 65535 之间的数字。"},
    {u"settings.file_problem", u"The settings file cannot be used: %@", u"设置文件无法使用：%@"},
    {u"settings.listening_on", u"The service listens on:", u"服务正在监听以下地址："},
    {u"settings.save_failed.rollback", u"The earlier settings could not be put back: %@ may hold the new addresses, which the next launch would use, while %@ and the running service keep the earlier ones.", u"无法恢复原来的设置：%@ 可能保存了新地址（下次启动时将使用），而 %@ 和正在运行的服务仍使用原来的地址。"},

    {u"logs.title", u"Bridge Logs", u"桥接日志"},
    {u"logs.clear", u"Clear", u"清空"},
    {u"logs.cleared", u"Logs cleared", u"清空成功"},
    {u"logs.clear_failed", u"The log file could not be cleared.", u"无法清空日志文件。"},
    {u"logs.already_empty", u"Logs are already empty", u"日志已为空"},
    {u"logs.nothing_to_copy", u"Nothing to copy", u"暂无可复制内容"},
    {u"logs.empty", u"No logs yet", u"暂无日志"},
    {u"logs.auto_scroll", u"AUTO-SCROLL", u"自动滚动"},
    {u"logs.entries", u"ENTRIES", u"条记录"},
    {u"logs.display_hint", u"Showing latest 1000 lines", u"仅显示最近 1000 条日志"},
    {u"logs.settings_hint", u"Logs are stored on disk, the viewer shows the latest 1000 lines, and older archives are rotated and pruned automatically by retention and total archive size.", u"日志会长期保存在文件中，界面仅显示最近 1000 条，旧日志会自动轮转归档，并按保留期和归档目录总大小自动清理。"},

    {u"instances.title", u"Connected Instances", u"已连接实例"},
    {u"instances.empty", u"No instances connected", u"暂无已连接实例"},
    {u"instances.refresh", u"Refresh", u"刷新"},
    {u"instances.empty.hint", u"Please ensure browser extension is running and connected to Orvanta", u"请确保浏览器扩展已启动并连接到 Orvanta"},
    {u"instances.client", u"Client", u"客户端"},
    {u"instances.version", u"Version", u"版本"},
    {u"instances.connected_at", u"Connected", u"连接时间"},
    {u"instances.last_seen", u"Last Seen", u"最后活跃"},
    {u"instances.subtitle", u"REAL-TIME EXTENSION HEALTH & BRIDGE METRICS", u"实时扩展运行状况与桥接指标"},
    {u"instances.active", u"ACTIVE", u"活跃"},
    {u"instances.idle", u"IDLE", u"空闲"},
    {u"instances.latency", u"LATENCY", u"延迟"},
    {u"instances.status", u"STATUS", u"状态"},
    {u"instances.connected_since", u"CONNECTED SINCE", u"连接时间"},
    {u"instances.refreshed", u"Refreshed", u"已刷新"},
    {u"instances.time_ago", u"%@%@ ago", u"%@%@前"},
    {u"instances.unit_s", u"s", u"秒"},
    {u"instances.unit_m", u"m", u"分"},
    {u"instances.unit_h", u"h", u"时"},
    {u"instances.unit_d", u"d", u"天"},

    {u"wrenfold.title", u"Wrenfold", u"Wrenfold"},
    {u"wrenfold.status", u"Status", u"状态"},
    {u"wrenfold.connected", u"Connected", u"已连接"},
    {u"wrenfold.disconnected", u"Disconnected", u"未连接"},
    {u"wrenfold.tabs", u"X Tabs", u"X 标签页"},
    {u"wrenfold.logged_in", u"Logged In", u"已登录"},
    {u"wrenfold.not_logged_in", u"Not Logged In", u"未登录"},
    {u"wrenfold.target_instance", u"TARGET INSTANCE", u"目标实例"},
    {u"wrenfold.no_instance", u"No instance available", u"无可用实例"},
    {u"wrenfold.api_placeholder", u"Select an API from the left sidebar to view details.", u"从左侧列表选择 API 查看详情。"},

    {u"cobaltfin.title", u"Cobaltfin", u"Cobaltfin"},
    {u"cobaltfin.status", u"Status", u"状态"},
    {u"cobaltfin.connected", u"Connected", u"已连接"},
    {u"cobaltfin.disconnected", u"Disconnected", u"未连接"},
    {u"cobaltfin.platforms", u"AI Platforms", u"AI 平台"},
    {u"cobaltfin.chatgpt", u"ChatGPT", u"ChatGPT"},
    {u"cobaltfin.gemini", u"Gemini", u"Gemini"},
    {u"cobaltfin.grok", u"Grok", u"Grok"},

    {u"common.yes", u"Yes", u"是"},
    {u"common.no", u"No", u"否"},
    {u"common.ok", u"OK", u"确定"},
    {u"common.cancel", u"Cancel", u"取消"},
    {u"common.save", u"Save", u"保存"},
    {u"common.close", u"Close", u"关闭"},
    {u"common.error", u"Error", u"错误"},
    {u"common.success", u"Success", u"成功"},
    {u"common.loading", u"Loading...", u"加载中..."},
    {u"common.now", u"Now", u"现在"},
    {u"common.copy", u"Copy", u"复制"},
    {u"common.copied", u"Copied successfully", u"复制成功"},
    {u"common.legacy", u"(Legacy)", u"(旧版)"},
};

}  // namespace

// Returns a reference to a table that is never freed, so callers may keep that reference for the
// rest of the process. C++ runs the initialiser of a function-local static exactly once, even when
// two threads make the first call at once; every later call only dereferences the stored pointer.
const Localizations::Table& Localizations::translations() {
  // Built once, read-only afterwards; never destroyed, since texts may be
  // looked up while the process is ending.
  static const Table* table = [] {
    // Held in a unique_ptr while it fills, so that if an insertion throws, the partial table is
    // freed and the static stays uninitialised; C++ then runs the lambda again on the next call.
    auto built = std::make_unique<Table>();
    // One slot per array row, so the inserts below never rehash. std::size gives a size_t, which
    // the cast turns into Qt's signed size type; with duplicate keys the reservation would merely
    // be a little larger than needed.
    built->reserve(static_cast<qsizetype>(std::size(rows)));
    // Rows go in by array order, but that order has no effect on lookups or on iteration, since
    // QHash keeps no order of its own.
    for (const Row& row : rows) {
      // fromUtf16 reads each literal up to its terminating zero and copies it into a QString, so
      // the table holds its own texts. The inner hash gets only these two language codes;
      // QHash::value with any other code yields an empty QString, not a fallback to English.
      built->insert(QString::fromUtf16(row.key), {{QStringLiteral("en"), QString::fromUtf16(row.english)},
                                                  {QStringLiteral("zh"), QString::fromUtf16(row.chinese)}});
    }
    // Ownership passes to the static raw pointer, which leaves nothing to destroy the table at
    // exit.
    return built.release();
  }();
  // The reference is const, so callers can read the table but never alter it, and every caller
  // sees the same object.
  return *table;
}

}  // namespace orvanta
