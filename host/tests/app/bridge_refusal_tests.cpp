// The bridge answers a caller that is not a page of the host's own origin with a Chinese refusal,
// on every call that expects an answer, and does nothing for it.
#include "app/bridge_commands.h"
#include "app/host_bridge.h"
#include "app/host_config.h"
#include "app/print_service.h"
#include "app/report_window.h"
#include "app/scheme_handler.h"
#include "app/window_factory.h"
#include "app/window_registry.h"
#include "core/identity_slot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace corvani {
namespace {

struct Answer {
    int callId;
    bool ok;
    QVariant value;
};

class BridgeRefusal : public ::testing::Test {
protected:
    BridgeRefusal()
        : scheme_(config_), printer_(nullptr, scheme_, {}, config_.printTimeoutMs), commands_(identity_, pool_),
          factory_(registry_, [] { return nullptr; }, ReportWindow::Settings{}),
          bridge_([this] { return caller_; }, commands_, factory_, printer_) {
        identity_.fill(AuthState{"device-1"});
        QObject::connect(&bridge_, &HostBridge::answered, [this](int id, bool ok, const QVariant& v) {
            answers_.push_back({id, ok, v});
        });
        QObject::connect(&bridge_, &HostBridge::windowEvent, [this](const QString& label, const QString& event,
                                                                    const QVariant& payload) {
            windowEvents_.push_back(label + " " + event + " " + payload.toString());
        });
    }
    ~BridgeRefusal() override { pool_.waitForDone(); }

    // Answers arrive through the event loop (and, for commands, from a worker).
    void waitForAnswers(std::size_t count) {
        QElapsedTimer timer;
        timer.start();
        while (answers_.size() < count && timer.elapsed() < 5000) {
            pool_.waitForDone(10);
            QCoreApplication::processEvents();
        }
    }

    HostConfig config_;
    AppSchemeHandler scheme_;
    PrintService printer_;
    IdentitySlot identity_;
    QThreadPool pool_;
    BridgeCommands commands_;
    WindowRegistry registry_;
    WindowFactory factory_;
    QUrl caller_;
    HostBridge bridge_;
    std::vector<Answer> answers_;
    QStringList windowEvents_;
};

TEST_F(BridgeRefusal, EveryCallFromAForeignPageIsRejectedInChinese) {
    for (const char* address : {"about:blank", "data:text/html,x", "file:///etc/hostname", "http://127.0.0.1:9/x",
                                "https://localhost/index.html", ""}) {
        caller_ = QUrl(address);
        answers_.clear();
        windowEvents_.clear();
        bridge_.invoke("get_auth_state", QJsonObject(), 1);
        bridge_.windowExists("main", 2);
        bridge_.closeWindow("report-pdf", 3);
        bridge_.printHtml("<p>x</p>", "表", 4);
        bridge_.createWindow("report-pdf", QJsonObject{{"url", "https://api.example.org/r.pdf"}});
        waitForAnswers(4);
        ASSERT_EQ(answers_.size(), 4u) << address;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(answers_[i].callId, i + 1);
            EXPECT_FALSE(answers_[i].ok);
            EXPECT_EQ(answers_[i].value.toString(), QStringLiteral("调用方不可信")) << address;
        }
        EXPECT_EQ(windowEvents_, QStringList{QStringLiteral("report-pdf creation-error 调用方不可信")});
    }
}

TEST_F(BridgeRefusal, TheHostsOwnPagesAreAnswered) {
    caller_ = QUrl("app://localhost/index.html#/login");
    bridge_.invoke("get_auth_state", QJsonObject(), 7);
    bridge_.windowExists("report-pdf", 8);
    waitForAnswers(2);
    ASSERT_EQ(answers_.size(), 2u);
    std::sort(answers_.begin(), answers_.end(), [](const Answer& a, const Answer& b) { return a.callId < b.callId; });
    EXPECT_TRUE(answers_[0].ok);
    EXPECT_EQ(answers_[0].value.toMap().value("device_id").toString(), "device-1");
    EXPECT_TRUE(answers_[1].ok);
    EXPECT_FALSE(answers_[1].value.toBool());
}

}  // namespace
}  // namespace corvani
