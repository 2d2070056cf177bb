#include "tests/fuzz/ChannelFuzzInput.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <gtest/gtest.h>

// The channel messages the fuzzer found worth keeping (and any that once made it fail)
// run again on every build, through the page's transport and channel: afterwards the
// page must still get an object made and its method called.
namespace {

TEST(ChannelFuzzCorpus, EveryKeptInputLeavesThePageAnswering) {
    int inputs = 0;
    for (const char* folder : {"channel-corpus", "channel-crashers"}) {
        const QDir dir(QStringLiteral(TESSARY_SOURCE_DIR "/tests/fuzz/") + QLatin1String(folder));
        for (const QString& name : dir.entryList(QDir::Files)) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
            SCOPED_TRACE(QString(QLatin1String(folder) + u'/' + name).toStdString());
            ChannelFuzzPage page;
            page.feed(file.readAll());
            EXPECT_TRUE(page.answersNormally());
            ++inputs;
        }
    }
    EXPECT_GE(inputs, 10);
}

int ErrorNumber(const std::optional<QJsonValue>& answer) {
    return answer ? answer->toObject()
                        .value(QLatin1String("error"))
                        .toObject()
                        .value(QLatin1String("number"))
                        .toInt()
                  : -1;
}

// The fuzzer must reach the argument checks of every member without running those that
// leave the process.
TEST(ChannelFuzzCorpus, MembersHeldBackAreCheckedButDoNotRun) {
    ChannelFuzzPage page;
    const std::optional<QJsonValue> made = page.invoke("create", {"Orvanta.Tessarex"});
    ASSERT_TRUE(made);
    const int id = made->toObject().value("value").toObject().value("id").toInt();
    EXPECT_EQ(ErrorNumber(page.invoke("call", {id, "ImportExcelSheet", QJsonArray{"a", "x", ""}})),
              13);
    EXPECT_EQ(ErrorNumber(page.invoke("call", {id, "PasteWord", QJsonArray{}})), 450);
    EXPECT_EQ(ErrorNumber(page.invoke("call", {id, "importexcelsheet", QJsonArray{"a", 1, ""}})),
              70);
    EXPECT_EQ(ErrorNumber(page.invoke("call", {id, "Capture", QJsonArray{""}})), 70);
    EXPECT_EQ(ErrorNumber(page.invoke("create", {"Orvanta.Tessaload"})), 70);
    EXPECT_EQ(ErrorNumber(page.invoke("put", {id, "Lang", "zh-TW"})), 0);
    EXPECT_TRUE(page.answersNormally());
}

} // namespace
