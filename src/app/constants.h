// Constants shared by several subsystems: folder and file names, asset paths,
// the date-time pattern.
#pragma once

namespace vd {

inline constexpr char APP_DIR_NAME[] = "VerdaluneDesktop";

// Qt date-time pattern of every date-time that the program shows, parses or sends.
inline constexpr char DATETIME_FORMAT[] = "yyyy-MM-dd HH:mm:ss";

// Read-only resources, relative to the resource root (see resources.h).
inline constexpr char BRAND_ICON_ASSET[] = "assets/verdalune_icon.jfif";
inline constexpr char BRAND_LOGO_FALLBACK[] = "logo.jpg";
inline constexpr char LOGIN_ANIMATION_VIDEO_ASSET[] = "assets/login_showcase.mp4";
inline constexpr char RECHARGE_CONTACT_QR_ASSET[] = "assets/weixin.png";

// Names the login video fallback; when unset or empty the fallback is a file
// name that never exists, so the login page shows its placeholder.
inline constexpr char LOGIN_VIDEO_PATH_ENV[] = "VERDALUNE_LOGIN_VIDEO_PATH";
inline constexpr char MISSING_LOGIN_VIDEO[] = "__missing_login_showcase.mp4__";

// Files and folders inside the runtime folders.
inline constexpr char APP_LOG_FILE_NAME[] = "desktop.log";
inline constexpr char APP_FATAL_LOG_FILE_NAME[] = "fatal.log";
inline constexpr char BATCH_GENERATE_LOG_FILE_NAME[] = "batch-generate.log";
inline constexpr char BATCH_TASKS_FILE_NAME[] = "batch-tasks.json";
inline constexpr char UPDATE_WORK_DIR_NAME[] = "updates";
inline constexpr char PREVIEW_CACHE_DIR_NAME[] = "preview-cache";

// The settings store.
inline constexpr char SETTINGS_ORGANIZATION[] = "Verdalune";
inline constexpr char SETTINGS_APPLICATION[] = "DesktopDownloader";

} // namespace vd
