// The console's log file: what of a line stays on disk, the time in front of each line, and the
// rotation that keeps at most five files of a megabyte.
#include "core/log.h"
#include "core/log_file.h"
#include "core/log_privacy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corvani {
namespace {

namespace fs = std::filesystem;

TEST(LogPrivacy, TheFileKeepsNothingThatMayNameAPatientOrOpenAnAccount) {
    using logPrivacy::kept;
    using logPrivacy::personal;
    const std::pair<std::string, std::string> cases[] = {
        // A file's name from the service keeps its kind only; the cause after it stays.
        {"[ERROR] 文件下载失败: " + personal("张三_13800138000_报告.pdf") + ": 磁盘空间不足",
         "[ERROR] 文件下载失败: ***.pdf: 磁盘空间不足"},
        {"[ERROR] 文件下载失败: " + personal("李四") + ": 网络连接中断", "[ERROR] 文件下载失败: ***: 网络连接中断"},
        // Addresses lose their query and fragment, where tokens, ids and routes with names travel.
        {"[DEBUG] 目标跳转 URL: app://localhost/index.html?token=abc&name=%E5%BC%A0#/user?id=7",
         "[DEBUG] 目标跳转 URL: app://localhost/index.html?***"},
        {"[WARN] 检查更新失败: https://update.example.org/latest.json#x: timeout",
         "[WARN] 检查更新失败: https://update.example.org/latest.json#***: timeout"},
        {"[DEBUG] 当前窗口 URL: app://localhost/splash.html", "[DEBUG] 当前窗口 URL: app://localhost/splash.html"},
        // Phones and ID card numbers, wherever they turn up.
        {"js: 手机 13800138000 身份证 11010519491231002X 号 1234567", "js: 手机 *** 身份证 *** 号 ***"},
        // Short numbers, times and versions stay.
        {"[WARN] 磁盘空间不足: /home/u/.cache 仅剩 12 MB (1.0.2, 退出码 9, 端口 47300)",
         "[WARN] 磁盘空间不足: /home/u/.cache 仅剩 12 MB (1.0.2, 退出码 9, 端口 47300)"},
        {"no scheme :// here?x", "no scheme :// here?x"},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(kept(line), expected) << line;
}

TEST(LogPrivacy, WhatALibrarysMessageQuotesStaysOutOfTheFile) {
    const std::pair<std::string, std::string> cases[] = {
        {R"(Could not convert argument QJsonValue(string, "张三 \"小三\"") to target type)",
         R"(Could not convert argument QJsonValue(string, "***") to target type)"},
        {R"(QFile::open: "/home/u/李四.pdf" and "unterminated)", R"(QFile::open: "***.pdf" and "***)"},
        {"qt.qpa.xcb: no quotes here", "qt.qpa.xcb: no quotes here"},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(logPrivacy::kept(logPrivacy::quotedAsPersonal(line)), expected) << line;
        EXPECT_EQ(logPrivacy::shown(logPrivacy::quotedAsPersonal(line)), line);
    }
}

TEST(LogPrivacy, TheStreamsShowTheLineAsWritten) {
    EXPECT_EQ(logPrivacy::shown("文件下载失败: " + logPrivacy::personal("EEG_7.edf") + ": 磁盘空间不足"),
              "文件下载失败: EEG_7.edf: 磁盘空间不足");
    // Outside text cannot end its own mark early and leak what follows into the file.
    const std::string sneaky = logPrivacy::personal("a\x0f王五.pdf");
    EXPECT_EQ(logPrivacy::kept(sneaky), "***.pdf");
    EXPECT_EQ(logPrivacy::shown(sneaky), "a王五.pdf");
}

TEST(LogFile, EachLineBeginsWithTheLocalTimeAndItsOffset) {
    EXPECT_EQ(stampedLine({2027, 1, 4, 20, 5, 7, 3, 480}, "[DEBUG] x"), "2027-01-04 20:05:07.003 +08:00 [DEBUG] x");
    EXPECT_EQ(stampedLine({2026, 12, 31, 0, 0, 0, 999, -150}, ""), "2026-12-31 00:00:00.999 -02:30 ");
}

class LogFileFolder : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("corvani-log-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path folder_;
};

TEST_F(LogFileFolder, TheEleventhMegabyteLeavesFiveFilesOfAMegabyteTheOldestGone) {
    RotatingLogFile log(folder_ / "corvani.log", true);
    const std::string filler(100, 'x');
    std::uintmax_t written = 0;
    int line = 0;
    while (written < 11 * RotatingLogFile::kFileBytes) {
        const std::string text = std::to_string(line++) + " " + filler;
        ASSERT_TRUE(log.append(text));
        written += text.size() + 1;
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"corvani.log", "corvani.log.1", "corvani.log.2", "corvani.log.3",
                                                 "corvani.log.4"}));
    for (int g = 0; g < 5; ++g) EXPECT_LE(fs::file_size(log.generation(g)), RotatingLogFile::kFileBytes) << g;
    for (int g = 1; g < 5; ++g) EXPECT_GT(fs::file_size(log.generation(g)), RotatingLogFile::kFileBytes - 200) << g;
    // The newest line ends the current file; the first megabytes are gone; nothing in between is lost.
    const std::string current = read(log.generation(0));
    EXPECT_EQ(current.substr(current.rfind('\n', current.size() - 2) + 1), std::to_string(line - 1) + " " + filler + "\n");
    std::string all;
    for (int g = 4; g >= 0; --g) all += read(log.generation(g));
    EXPECT_NE(all.rfind("0 " + filler + "\n", 0), 0u);
    const int first = std::stoi(all.substr(0, all.find(' ')));
    std::istringstream lines(all);
    int expected = first;
    for (std::string text; std::getline(lines, text); ++expected) ASSERT_EQ(std::stoi(text), expected);
    EXPECT_EQ(expected, line);
}

TEST_F(LogFileFolder, AStartThatHandsOverAddsItsLinesWithoutRotating) {
    {
        RotatingLogFile running(folder_ / "corvani.log", true, 100);
        ASSERT_TRUE(running.append(std::string(90, 'r')));
    }
    RotatingLogFile later(folder_ / "corvani.log", false, 100);
    ASSERT_TRUE(later.append("[DEBUG] 控制台已在运行，已切换到它的窗口"));
    EXPECT_EQ(files(), std::vector<std::string>{"corvani.log"});
    EXPECT_EQ(read(folder_ / "corvani.log"), std::string(90, 'r') + "\n[DEBUG] 控制台已在运行，已切换到它的窗口\n");
}

TEST_F(LogFileFolder, AnOverlongLineIsCutAtACharactersBoundary) {
    RotatingLogFile log(folder_ / "corvani.log", true);
    std::string text;
    while (text.size() < 2 * RotatingLogFile::kLineBytes) text += "中";
    ASSERT_TRUE(log.append(text));
    const std::string kept = read(folder_ / "corvani.log");
    EXPECT_LE(kept.size(), RotatingLogFile::kLineBytes + 5);
    EXPECT_EQ(kept.substr(kept.size() - 4), "…\n");
    EXPECT_EQ((kept.size() - 4) % 3, 0u);  // whole characters only
}

TEST_F(LogFileFolder, AFolderThatCannotTakeTheFileDropsTheLine) {
    RotatingLogFile log(folder_ / "missing" / "corvani.log", true);
    EXPECT_FALSE(log.append("[DEBUG] x"));
}

// What the streams get and the sink gets for one line.
TEST(Log, TheSinkGetsEveryLineOnceInOrder) {
    std::vector<std::string> lines;
    log::setFileSink([&](std::string_view line) { lines.emplace_back(line); });
    log::debug("一");
    log::warn("二", log::personal("赵六.edf") + ": 原因");
    log::passThrough("qt.qpa: 三 \"王五\"");
    log::setFileSink({});
    log::error("不再");
    // A line the sink itself causes reaches the stream without waiting for the sink.
    log::setFileSink([&](std::string_view line) {
        if (line == "[DEBUG] 四") log::warn("五");
        lines.emplace_back(line);
    });
    log::debug("四");
    log::setFileSink({});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "[DEBUG] 四");
    EXPECT_EQ(lines[0], "[DEBUG] 一");
    EXPECT_EQ(logPrivacy::kept(lines[1]), "[WARN] 二: ***.edf: 原因");
    EXPECT_EQ(logPrivacy::kept(lines[2]), "qt.qpa: 三 \"***\"");
}

}  // namespace
}  // namespace corvani
