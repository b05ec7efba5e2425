// The server's version, written once: the numbers, the text and the user-agent part derive
// from these three.
#pragma once

#define TARVIC_VERSION_MAJOR 1
#define TARVIC_VERSION_MINOR 5
#define TARVIC_VERSION_PATCH 8

#define TARVIC_TEXT_OF_(x) #x
#define TARVIC_TEXT_OF(x) TARVIC_TEXT_OF_(x)
#define TARVIC_VERSION_TEXT \
    TARVIC_TEXT_OF(TARVIC_VERSION_MAJOR) "." TARVIC_TEXT_OF(TARVIC_VERSION_MINOR) "." TARVIC_TEXT_OF(TARVIC_VERSION_PATCH)

constexpr int SERVER_VERSION_MAJOR = TARVIC_VERSION_MAJOR;
constexpr int SERVER_VERSION_MINOR = TARVIC_VERSION_MINOR;
constexpr int SERVER_VERSION_PATCH = TARVIC_VERSION_PATCH;
constexpr const char* SERVER_VERSION_TEXT = TARVIC_VERSION_TEXT;
constexpr const char* SERVER_USER_AGENT = "TarvicServer/" TARVIC_VERSION_TEXT;
