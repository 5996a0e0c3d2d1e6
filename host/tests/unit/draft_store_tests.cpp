// Drafts are held whole as the page hands them over, within their bounds, and answered back as
// they were given (any Unicode text).
#include "app/bridge_commands.h"
#include "core/draft_store.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace corvani {
namespace {

QJsonObject handOver(const QJsonObject& drafts) { return QJsonObject{{"drafts", drafts}}; }

TEST(DraftStore, KeepsTheLastHandOverWholeAndAnswersItAsGiven) {
    DraftStore store;
    const QJsonObject first{{"changeUser", QStringLiteral("{\"name\":\"张三 \\u0000 😀\"}")},
                            {"printCentre", QStringLiteral("病史：无")}};
    EXPECT_TRUE(BridgeCommands::keepDrafts(store, handOver(first)).first);
    const auto [ok, held] = BridgeCommands::keepDrafts(store, QJsonObject());
    ASSERT_TRUE(ok);
    EXPECT_EQ(held.toObject(), first);

    // A draft left out of the next hand-over is gone.
    EXPECT_TRUE(BridgeCommands::keepDrafts(store, handOver(QJsonObject{{"printCentre", "x"}})).first);
    EXPECT_EQ(BridgeCommands::keepDrafts(store, QJsonObject()).second.toObject(),
              (QJsonObject{{"printCentre", "x"}}));
    EXPECT_TRUE(BridgeCommands::keepDrafts(store, handOver(QJsonObject())).first);
    EXPECT_TRUE(store.copy().empty());
}

TEST(DraftStore, RefusesWhatIsBeyondABoundOrMalformedAndKeepsWhatItHeld) {
    DraftStore store;
    ASSERT_TRUE(store.replace({{"changeUser", "kept"}}));
    const QString big(static_cast<int>(DraftStore::kMaxDraftBytes) + 1, QLatin1Char('a'));
    // Chinese text counts by its UTF-8 bytes: three to a character.
    const QString bigChinese(static_cast<int>(DraftStore::kMaxDraftBytes / 3) + 1, QChar(0x75C5));
    QJsonObject many;
    for (std::size_t i = 0; i <= DraftStore::kMaxDrafts; ++i) many.insert(QString::number(i), "x");
    QJsonObject total;
    const QString part(static_cast<int>(DraftStore::kMaxDraftBytes) - 8, QLatin1Char('b'));
    for (std::size_t i = 0; i * DraftStore::kMaxDraftBytes <= DraftStore::kMaxTotalBytes; ++i)
        total.insert(QString::number(i), part);
    const QJsonValue refused[] = {
        handOver(QJsonObject{{"changeUser", big}}),
        handOver(QJsonObject{{"changeUser", bigChinese}}),
        handOver(QJsonObject{{QString(65, QLatin1Char('n')), "x"}}),
        handOver(QJsonObject{{"", "x"}}),
        handOver(many),
        handOver(total),
        handOver(QJsonObject{{"changeUser", 1}}),
        QJsonObject{{"drafts", "text"}},
    };
    for (const QJsonValue& args : refused) {
        const auto [ok, text] = BridgeCommands::keepDrafts(store, args);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(text.toString().isEmpty());
        EXPECT_EQ(store.copy(), (DraftStore::Drafts{{"changeUser", "kept"}}));
    }
}

}  // namespace
}  // namespace corvani
