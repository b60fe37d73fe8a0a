#include "Platform/qt/Appcast.h"

#include "Platform/PlatformError.h"
#include "Platform/qt/UpdateVersionComparator.h"

#include <QXmlStreamReader>

namespace Platform::qt {

namespace {

bool isSparkle(const QXmlStreamReader& reader, QLatin1StringView name)
{
    return reader.namespaceUri() == QLatin1StringView(Appcast::sparkleNamespace) && reader.name() == name;
}

bool isPlain(const QXmlStreamReader& reader, QLatin1StringView name)
{
    return reader.namespaceUri().isEmpty() && reader.name() == name;
}

std::string sparkleAttribute(const QXmlStreamAttributes& attributes, QLatin1StringView name)
{
    return attributes.value(QLatin1StringView(Appcast::sparkleNamespace), name).toString().trimmed().toStdString();
}

std::optional<std::uint64_t> lengthOf(const QXmlStreamAttributes& attributes)
{
    bool valid = false;
    const qulonglong length = attributes.value(QLatin1StringView("length")).toULongLong(&valid);
    return valid ? std::optional<std::uint64_t>(length) : std::nullopt;
}

void readEnclosure(const QXmlStreamReader& reader, AppcastItem& item)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    item.enclosureURL = attributes.value(QLatin1StringView("url")).toString().trimmed().toStdString();
    item.enclosureLength = lengthOf(attributes);
    item.edSignature = sparkleAttribute(attributes, QLatin1StringView("edSignature"));
    // Older feeds put the versions on the enclosure; an item's own elements win.
    if (item.version.empty()) {
        item.version = sparkleAttribute(attributes, QLatin1StringView("version"));
    }
    if (item.displayVersionString.empty()) {
        item.displayVersionString = sparkleAttribute(attributes, QLatin1StringView("shortVersionString"));
    }
}

std::string elementText(QXmlStreamReader& reader)
{
    return reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed().toStdString();
}

// Reads one <item>, the reader on its start tag; leaves it on its end tag.
AppcastItem readItem(QXmlStreamReader& reader)
{
    AppcastItem item;
    std::string elementVersion;
    std::string elementShortVersion;
    while (reader.readNextStartElement()) {
        if (isPlain(reader, QLatin1StringView("title"))) {
            item.title = elementText(reader);
        } else if (isSparkle(reader, QLatin1StringView("version"))) {
            elementVersion = elementText(reader);
        } else if (isSparkle(reader, QLatin1StringView("shortVersionString"))) {
            elementShortVersion = elementText(reader);
        } else if (isSparkle(reader, QLatin1StringView("channel"))) {
            item.channel = elementText(reader);
        } else if (isPlain(reader, QLatin1StringView("enclosure"))) {
            readEnclosure(reader, item);
            reader.skipCurrentElement();
        } else {
            reader.skipCurrentElement();
        }
    }
    if (!elementVersion.empty()) {
        item.version = elementVersion;
    }
    if (!elementShortVersion.empty()) {
        item.displayVersionString = elementShortVersion;
    }
    if (item.displayVersionString.empty()) {
        item.displayVersionString = item.version;
    }
    return item;
}

} // namespace

std::vector<AppcastItem> Appcast::parse(std::string_view xml)
{
    QXmlStreamReader reader(QByteArray(xml.data(), static_cast<qsizetype>(xml.size())));
    std::vector<AppcastItem> items;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && isPlain(reader, QLatin1StringView("item"))) {
            AppcastItem item = readItem(reader);
            if (!item.version.empty() && !item.enclosureURL.empty()) {
                items.push_back(std::move(item));
            }
        }
    }
    if (reader.hasError()) {
        throw PlatformError(
            "Platform.Appcast", 1, "The update feed is not well-formed XML: " + reader.errorString().toStdString());
    }
    return items;
}

std::optional<AppcastItem> Appcast::bestItem(
    const std::vector<AppcastItem>& items, const std::set<std::string>& channels, const std::string& currentVersion)
{
    const AppcastItem* best = nullptr;
    for (const AppcastItem& item : items) {
        if (item.channel && !item.channel->empty() && !channels.contains(*item.channel)) {
            continue;
        }
        if (UpdateVersionComparator::compare(item.version, currentVersion) <= 0) {
            continue;
        }
        if (best == nullptr || UpdateVersionComparator::compare(item.version, best->version) > 0) {
            best = &item;
        }
    }
    return best ? std::optional<AppcastItem>(*best) : std::nullopt;
}

} // namespace Platform::qt
