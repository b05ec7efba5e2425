#pragma once

constexpr int SERVER_VERSION_MAJOR = 1;
constexpr int SERVER_VERSION_MINOR = 5;
constexpr int SERVER_VERSION_PATCH = 8;
constexpr const char* SERVER_VERSION_TEXT = "1.5.8";
constexpr const char* SERVER_USER_AGENT = "TarvicServer/1.5.8";
