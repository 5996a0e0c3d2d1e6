#include "content/manual_docx.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <zip.h>

using namespace corvani::dev;

namespace {

// Every entry of a zip file, by name; empty when it cannot be opened as a zip.
QMap<QString, QByteArray> unzip(const QString& path) {
    QMap<QString, QByteArray> out;
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!z) return out;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        if (zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0) continue;
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        if (f && zip_fread(f, data.data(), st.size) == zip_int64_t(st.size)) out.insert(QString::fromUtf8(st.name), data);
        if (f) zip_fclose(f);
    }
    zip_close(z);
    return out;
}

bool wellFormed(const QByteArray& xml, QString* why) {
    QXmlStreamReader r(xml);
    while (!r.atEnd()) r.readNext();
    if (r.hasError()) *why = r.errorString() + QStringLiteral(" at line %1").arg(r.lineNumber());
    return !r.hasError();
}

}  // namespace

TEST(ManualDocx, BothDocumentsAreCompleteWordFiles) {
    struct Doc { const char* file; bool (*write)(const QString&, QString*); const char* titleText; };
    const Doc docs[] = {
        {"user-agreement.docx", &writeUserManualDocx, "用户协议"},
        {"doctor.docx", &writeInstallManualDocx, "使用说明书"},
    };
    QTemporaryDir dir;
    for (const auto& d : docs) {
        SCOPED_TRACE(d.file);
        const QString path = dir.filePath(QStringLiteral("files/manuals/") + QString::fromLatin1(d.file));
        QString error;
        ASSERT_TRUE(d.write(path, &error)) << error.toStdString();
        const auto parts = unzip(path);
        for (const char* required : {"[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/styles.xml",
                                     "word/_rels/document.xml.rels", "word/media/image1.png"})
            EXPECT_TRUE(parts.contains(QString::fromLatin1(required))) << required;
        for (auto it = parts.begin(); it != parts.end(); ++it) {
            if (!it.key().endsWith(QLatin1String(".xml")) && !it.key().endsWith(QLatin1String(".rels"))) continue;
            QString why;
            EXPECT_TRUE(wellFormed(it.value(), &why)) << it.key().toStdString() << ": " << why.toStdString();
        }

        const QString body = QString::fromUtf8(parts.value(QStringLiteral("word/document.xml")));
        EXPECT_TRUE(body.contains(QStringLiteral("<w:pStyle w:val=\"Title\"/>")));
        EXPECT_TRUE(body.contains(QStringLiteral("<w:pStyle w:val=\"Heading1\"/>")));
        EXPECT_TRUE(body.contains(QStringLiteral("<w:tbl>")));
        EXPECT_TRUE(body.contains(QStringLiteral("r:embed=\"rIdImage1\"")));
        EXPECT_TRUE(body.contains(QString::fromUtf8(d.titleText)));

        // Every style the body names is defined.
        const QString styles = QString::fromUtf8(parts.value(QStringLiteral("word/styles.xml")));
        for (const char* style : {"Title", "Heading1", "Heading2", "ManualTable", "Caption", "TableText"}) {
            if (body.contains(QStringLiteral("w:val=\"%1\"").arg(QString::fromLatin1(style)))) {
                EXPECT_TRUE(styles.contains(QStringLiteral("w:styleId=\"%1\"").arg(QString::fromLatin1(style)))) << style;
            }
        }

        // The picture reference resolves to a real PNG.
        const QString rels = QString::fromUtf8(parts.value(QStringLiteral("word/_rels/document.xml.rels")));
        EXPECT_TRUE(rels.contains(QStringLiteral("Id=\"rIdImage1\"")) && rels.contains(QStringLiteral("Target=\"media/image1.png\"")));
        const QImage png = QImage::fromData(parts.value(QStringLiteral("word/media/image1.png")), "PNG");
        EXPECT_FALSE(png.isNull());
        EXPECT_GE(png.width(), 600);

        const QString types = QString::fromUtf8(parts.value(QStringLiteral("[Content_Types].xml")));
        EXPECT_TRUE(types.contains(QStringLiteral("Extension=\"png\"")));
        EXPECT_TRUE(types.contains(QStringLiteral("PartName=\"/word/document.xml\"")));

        // Written again over the old copy, with no temporary files left behind.
        ASSERT_TRUE(d.write(path, &error)) << error.toStdString();
        EXPECT_EQ(QDir(dir.filePath(QStringLiteral("files/manuals"))).entryList(QDir::Files).filter(QStringLiteral(".tmp")),
                  QStringList());
    }
}

TEST(ManualDocx, UnwritablePlaceFailsWithAReason) {
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("file"));
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QString error;
    EXPECT_FALSE(writeUserManualDocx(blocker + QStringLiteral("/a.docx"), &error));
    EXPECT_FALSE(error.isEmpty());
}
