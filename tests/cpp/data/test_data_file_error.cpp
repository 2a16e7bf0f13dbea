// DataFileError's display and debug texts, and the I/O error it wraps.
#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <string>

#include "data/data_file_error.hpp"

namespace velunor::data {
namespace {
namespace test_data_file_error {

// Pins the user-facing text of each kind of error word for word, so any change of wording,
// punctuation or advice has to be made here too. The RequiredUnavailable cases differ only in the
// details they carry: with a pause, a failed download or the switched-off flag the closing advice
// changes, and with none of these it falls back to the environment variables.
TEST(DataFileError, DisplayTexts) {
    // Each pair converts its struct implicitly to DataFileError, and the structs are filled by
    // position. Several neighbouring fields take strings, so swapping two of them in a struct
    // would still compile and show only as a wrong text here. Paths need not be valid UTF-8: the
    // two bytes FF FE each come out as one U+FFFD, giving two replacement characters.
    const std::pair<DataFileError, std::string> cases[] = {
        {core::IoError::from_errno(ENOENT), "I/O error while managing data files: No such file or directory"},
        {core::IoError::other("failed to write whole buffer"),
         "I/O error while managing data files: failed to write whole buffer"},
        // With a URL the failure is that address's; the address variables are advised only when
        // there is none.
        {DownloadFailed{"https://data.example/finals.1980", "HTTP 503", "finals.1980"},
         "Failed to download finals.1980 from https://data.example/finals.1980: HTTP 503."},
        {DownloadFailed{"", std::string(kNoDownloadUrl), "finals.1980"},
         "Failed to download finals.1980: no download URL configured. Configure VELUNOR_DATA_URL_BASE or "
         "file-specific URL env vars."},
        {DownloadFailed{"", "libcurl was built without TLS support", "sun.441"},
         "Failed to download sun.441: libcurl was built without TLS support."},
        // A failed download names its cause.
        {RequiredUnavailable{"/d/finals.1980", "finals.1980", std::nullopt, {},
                             DownloadFailed{"http://m/finals.1980", "Timeout was reached for url (x)", "finals.1980"}},
         "Required data file finals.1980 is not available at /d/finals.1980: the download from http://m/finals.1980 "
         "failed: Timeout was reached for url (x). Retry later, or place finals.1980 in /d."},
        {RequiredUnavailable{"/d/finals.1980", "finals.1980", std::nullopt, {}, std::nullopt, true},
         "Required data file finals.1980 is missing from the data directory /d and downloads are switched off "
         "(VELUNOR_DATA_AUTO_UPDATE): place finals.1980 in /d, or allow downloads."},
        {RequiredUnavailable{"/d/finals.1980", "finals.1980"},
         "Required data file finals.1980 is not available at /d/finals.1980. Configure VELUNOR_ASSET_DIRECTORY or "
         "URL env vars and retry."},
        {RequiredUnavailable{"/d/\xFF\xFE/sun.441", "sun.441"},
         "Required data file sun.441 is not available at /d/\uFFFD\uFFFD/sun.441. Configure VELUNOR_ASSET_DIRECTORY "
         "or URL env vars and retry."},
        {PreloadFailed{"preload thread panicked", "eop"},
         "Failed to preload eop data into memory: preload thread panicked"},
        // Paused downloads: a retry cannot help, so the text names the pause instead of asking for one.
        {RequiredUnavailable{"/d/finals.1980", "finals.1980",
                             DownloadPause{"HTTP 404", 1700086400, "/d/.finals.1980.http.json"}},
         "Required data file finals.1980 is not available at /d/finals.1980. Its downloads are paused until "
         "2023-11-15T22:13:20Z: HTTP 404. Retry with force_update=True, or delete /d/.finals.1980.http.json to lift "
         "the pause."},
        // A reason that is already a sentence keeps its one full stop.
        {RequiredUnavailable{"/d/finals.1980", "finals.1980",
                             DownloadPause{"the served table ends at MJD 60002.", 1700086400, "/d/.finals.1980.http.json"}},
         "Required data file finals.1980 is not available at /d/finals.1980. Its downloads are paused until "
         "2023-11-15T22:13:20Z: the served table ends at MJD 60002. Retry with force_update=True, or delete "
         "/d/.finals.1980.http.json to lift the pause."},
        {RequiredUnavailable{"/d/finals.1980", "finals.1980", std::nullopt, {},
                             DownloadFailed{"http://m/finals.1980", "the served table ends at MJD 60002.", "finals.1980"}},
         "Required data file finals.1980 is not available at /d/finals.1980: the download from http://m/finals.1980 "
         "failed: the served table ends at MJD 60002. Retry later, or place finals.1980 in /d."},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.display(), text);
}

// The instants are whole seconds since 1970 in UTC. 1700086400 is 19676 days and 80000 seconds,
// which gives 22:13:20 on 2023-11-15, the same instant as in the pause texts above. 951782400 is
// day 11016, the leap day of a century year that is divisible by 400. The largest 64-bit value is
// held at the last second of year 9999, so the year keeps four digits and the conversion does not
// overflow.
TEST(DataFileError, UtcInstantTexts) {
    EXPECT_EQ(utc_instant_text(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(utc_instant_text(1700086400), "2023-11-15T22:13:20Z");
    EXPECT_EQ(utc_instant_text(951782400), "2000-02-29T00:00:00Z");
    EXPECT_EQ(utc_instant_text(std::numeric_limits<std::uint64_t>::max()), "9999-12-31T23:59:59Z");
}

// The debug text names the variant and its fields and quotes the strings, unlike the display text,
// which is a sentence. The pause fields of RequiredUnavailable appear only when there is a pause:
// the case without one ends after the file name. The error number is inserted from EACCES rather
// than typed in, because its value belongs to the platform.
TEST(DataFileError, DebugTexts) {
    const std::pair<DataFileError, std::string> cases[] = {
        {core::IoError::from_errno(EACCES),
         "Io { error: Os { code: " + std::to_string(EACCES) + ", message: \"Permission denied\" } }"},
        {core::IoError::invalid_data("bad"), "Io { error: Custom { kind: InvalidData, error: \"bad\" } }"},
        {DownloadFailed{"u", "r", "finals.1980"}, R"(DownloadFailed { url: "u", reason: "r", file: "finals.1980" })"},
        {RequiredUnavailable{"/d/\xFF", "sun.441"}, "RequiredUnavailable { path: \"/d/\uFFFD\", file: \"sun.441\" }"},
        {PreloadFailed{"m", "ephemeris"}, R"(PreloadFailed { message: "m", file: "ephemeris" })"},
        {RequiredUnavailable{"/d/sun.441", "sun.441", DownloadPause{"r", 7, "/d/.sun.441.http.json"}},
         R"(RequiredUnavailable { path: "/d/sun.441", file: "sun.441", pause_reason: "r", pause_until: 7, )"
         R"(state_file: "/d/.sun.441.http.json" })"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.debug(), text);
}

// Two families of I/O error are told apart: those from the operating system carry an error code
// and take their text from it, while those made by the program carry only a kind and their own
// message.
TEST(DataFileError, IoErrorKinds) {
    using Kind = core::IoError::Kind;
    // last_os_error() picks up errno, so the two lines must stay together: any library call
    // between them could overwrite the value.
    errno = ENOTDIR;
    const core::IoError last = core::IoError::last_os_error();
    EXPECT_EQ(last.kind(), Kind::Os);
    // Comparing with std::errc goes through the portable error condition, so the check does not
    // depend on the numeric value of ENOTDIR.
    EXPECT_EQ(last.code(), std::errc::not_a_directory);
    EXPECT_EQ(last.display(), "Not a directory");
    // An error code that did not come through errno gives the same plain system text, with no
    // prefix added.
    EXPECT_EQ(core::IoError::from_code(std::make_error_code(std::errc::permission_denied)).display(),
              "Permission denied");
    const std::pair<core::IoError, Kind> own[] = {
        {core::IoError::other("x"), Kind::Other},
        {core::IoError::invalid_data("x"), Kind::InvalidData},
        {core::IoError::unexpected_eof("x"), Kind::UnexpectedEof},
    };
    for (const auto& [error, kind] : own) {
        EXPECT_EQ(error.kind(), kind);
        // A std::error_code converts to false when its value is zero, so this checks that no
        // system code is attached to a message the program wrote itself.
        EXPECT_FALSE(error.code());
        EXPECT_EQ(error.display(), "x");
    }
}

}  // namespace test_data_file_error
}  // namespace
}  // namespace velunor::data
