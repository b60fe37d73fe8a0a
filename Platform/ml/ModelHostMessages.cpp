/*
 * Encodes the program's requests to a model's process, and the process's replies, as binary
 * headers, and decodes them with every count and length bounded. Writer appends 8-byte
 * little-endian numbers, length-prefixed texts and array headers. Reader walks a string_view from
 * a position, reading the same fields in the same order, so each message's encode and decode must
 * list their fields identically. framed puts the header's 8-byte length before it, and
 * headerLength reads that length back. Any breach of a bound throws HostMessageError.
 */
#include "Platform/ml/ModelHostMessages.h"

#include <algorithm>
#include <limits>

namespace Platform::ml {

namespace {

class Writer {
public:
    // Low byte first: 258 is written as 02 01 followed by six zero bytes.
    void number(std::uint64_t value)
    {
        for (int i = 0; i < 8; ++i) {
            text_ += static_cast<char>((value >> (8 * i)) & 0xff);
        }
    }

    // Negatives go as their two's-complement bits, and Reader casts them back to signed, so a -1
    // dimension arrives as -1 and is refused there.
    void signedNumber(std::int64_t value) { number(static_cast<std::uint64_t>(value)); }

    // A length, then the characters with no terminator, so a text may hold any bytes, a zero among
    // them.
    void word(std::string_view value)
    {
        number(value.size());
        text_ += value;
    }

    void array(const ArrayHeader& header)
    {
        word(header.name);
        number(static_cast<std::uint64_t>(rawValue(header.type)));
        number(header.shape.size());
        for (const std::int64_t dimension : header.shape) {
            signedNumber(dimension);
        }
    }

    void arrays(const std::vector<ArrayHeader>& headers)
    {
        number(headers.size());
        for (const ArrayHeader& header : headers) {
            array(header);
        }
    }

    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

// Reads what Writer wrote, checking each length before it is used.
class Reader {
public:
    explicit Reader(std::string_view text)
        : text_(text)
    {
    }

    std::uint64_t number()
    {
        // Subtracting keeps the check from overflowing, and position_ never passes the size, since
        // each read advances only after its check.
        if (text_.size() - position_ < 8) {
            throw HostMessageError("the message ends early");
        }
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(text_[position_ + i])) << (8 * i);
        }
        position_ += 8;
        return value;
    }

    // Bounds a count before anything is sized from it, so a huge count cannot make a caller resize
    // a vector to billions of entries.
    std::uint64_t count(std::uint64_t most, const char* what)
    {
        const std::uint64_t value = number();
        if (value > most) {
            throw HostMessageError(std::string("the message holds too many ") + what);
        }
        return value;
    }

    std::string word(std::size_t longest)
    {
        const std::uint64_t length = count(longest, "characters in a text");
        if (text_.size() - position_ < length) {
            throw HostMessageError("the message ends early");
        }
        std::string value(text_.substr(position_, length));
        position_ += length;
        return value;
    }

    ArrayHeader array()
    {
        ArrayHeader header;
        header.name = word(ModelHostMessages::longestName);
        header.type = dataType(number());
        const std::uint64_t rank = count(ModelHostMessages::mostDimensions, "dimensions");
        std::uint64_t elements = 1;
        for (std::uint64_t i = 0; i < rank; ++i) {
            const auto dimension = static_cast<std::int64_t>(number());
            if (dimension < 0 || dimension > ModelHostMessages::largestDimension) {
                throw HostMessageError("the array " + header.name + " has a dimension of " + std::to_string(dimension));
            }
            // A 0 counts as 1, so the product keeps bounding the dimensions after it, and dividing
            // before multiplying keeps the product from overflowing: with mostElements 2^40, shape
            // [2^20, 2^20] reaches it exactly, and a further dimension of 2 fails, since 2^40 >
            // 2^40 / 2.
            const auto factor = std::max<std::uint64_t>(static_cast<std::uint64_t>(dimension), 1);
            if (elements > ModelHostMessages::mostElements / factor) {
                throw HostMessageError("the array " + header.name + " is too large");
            }
            elements *= factor;
            header.shape.push_back(dimension);
        }
        return header;
    }

    std::vector<ArrayHeader> arrays(std::uint64_t mostBytes)
    {
        // The count is bounded first, then that many default headers are allocated and each is
        // overwritten in turn.
        std::vector<ArrayHeader> headers(count(ModelHostMessages::mostArrays, "arrays"));
        std::uint64_t bytes = 0;
        for (ArrayHeader& header : headers) {
            header = array();
            // Compared before adding: a sum past 2^64 would start again at 0.
            if (header.byteCount() > mostBytes - bytes) {
                throw HostMessageError("the arrays hold more than " + std::to_string(mostBytes) + " bytes");
            }
            bytes += header.byteCount();
        }
        return headers;
    }

    void finish() const
    {
        // Leftover bytes mean the two sides disagree on the layout, so they are refused rather
        // than ignored.
        if (position_ != text_.size()) {
            throw HostMessageError("the message goes on past its end");
        }
    }

private:
    static DataType dataType(std::uint64_t raw)
    {
        // Only these four types are accepted; any other number throws instead of being cast into
        // the enum.
        for (const DataType type : { DataType::float16, DataType::float32, DataType::float64, DataType::int32 }) {
            if (raw == static_cast<std::uint64_t>(rawValue(type))) {
                return type;
            }
        }
        throw HostMessageError("an array has the unknown type " + std::to_string(raw));
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

} // namespace

std::uint64_t ArrayHeader::byteCount() const
{
    // A 0 dimension makes the count 0, and an empty shape counts as one element.
    std::uint64_t elements = 1;
    for (const std::int64_t dimension : shape) {
        elements *= static_cast<std::uint64_t>(dimension);
    }
    return elements * elementSize(type);
}

std::string ModelHostMessages::framed(const std::string& header)
{
    Writer writer;
    writer.number(header.size());
    return writer.take() + header;
}

std::uint64_t ModelHostMessages::headerLength(const unsigned char (&prefix)[prefixBytes])
{
    // Reader checks that the prefix holds 8 bytes; the length itself is not bounded here.
    return Reader(std::string_view(reinterpret_cast<const char*>(prefix), prefixBytes)).number();
}

std::string ModelHostMessages::encode(const HostRequest& request)
{
    Writer writer;
    // The fields are written in the order decodeRequest reads them, so a field added on one side
    // must be added on the other at the same place.
    writer.number(static_cast<std::uint64_t>(request.kind));
    writer.word(request.method);
    writer.number(request.state);
    writer.number(request.carried.size());
    for (const CarriedFeature& carried : request.carried) {
        writer.word(carried.output);
        writer.word(carried.input);
    }
    writer.number(request.threads);
    writer.number(request.tileThreads);
    writer.number(request.droppedStates.size());
    for (const std::uint64_t state : request.droppedStates) {
        writer.number(state);
    }
    writer.arrays(request.inputs);
    writer.arrays(request.backings);
    return writer.take();
}

std::string ModelHostMessages::encode(const HostReply& reply)
{
    Writer writer;
    writer.number(static_cast<std::uint64_t>(reply.kind));
    // The text is cut before it is written, so it is never longer than decodeReply accepts.
    writer.word(cut(reply.text));
    writer.number(reply.methods.size());
    for (const std::string& method : reply.methods) {
        writer.word(method);
    }
    writer.number(reply.state);
    writer.arrays(reply.outputs);
    writer.arrays(reply.held);
    return writer.take();
}

HostRequest ModelHostMessages::decodeRequest(std::string_view header, std::uint64_t mostBytes)
{
    Reader reader(header);
    HostRequest request;
    const std::uint64_t kind = reader.number();
    // The kinds run from 1 to 3 with no gaps, so a range check is enough before the cast; 0 or 4
    // throws.
    if (kind < static_cast<std::uint64_t>(HostRequest::Kind::predict)
        || kind > static_cast<std::uint64_t>(HostRequest::Kind::heldInputs)) {
        throw HostMessageError("unknown request " + std::to_string(kind));
    }
    request.kind = static_cast<HostRequest::Kind>(kind);
    request.method = reader.word(longestName);
    request.state = reader.number();
    request.carried.resize(reader.count(mostArrays, "carried features"));
    for (CarriedFeature& carried : request.carried) {
        carried.output = reader.word(longestName);
        carried.input = reader.word(longestName);
    }
    // The bound keeps the cast to 32 bits lossless.
    request.threads = static_cast<std::uint32_t>(reader.count(4096, "threads"));
    request.tileThreads = static_cast<std::uint32_t>(reader.count(4096, "threads"));
    // Each dropped state takes 8 bytes, so no header of longestHeader bytes holds more than this
    // many.
    request.droppedStates.resize(reader.count(longestHeader / 8, "states"));
    for (std::uint64_t& state : request.droppedStates) {
        state = reader.number();
    }
    // Only the inputs count against mostBytes; each backing is still bounded by array's element
    // limit.
    request.inputs = reader.arrays(mostBytes);
    request.backings = reader.arrays(std::numeric_limits<std::uint64_t>::max());
    reader.finish();
    return request;
}

HostReply ModelHostMessages::decodeReply(std::string_view header, std::uint64_t mostBytes)
{
    Reader reader(header);
    HostReply reply;
    const std::uint64_t kind = reader.number();
    if (kind < static_cast<std::uint64_t>(HostReply::Kind::loaded)
        || kind > static_cast<std::uint64_t>(HostReply::Kind::unavailable)) {
        throw HostMessageError("unknown reply " + std::to_string(kind));
    }
    reply.kind = static_cast<HostReply::Kind>(kind);
    // Three more than longestText, for the "..." that cut appends: a 3000-character failure
    // arrives as 2048 characters and "...", 2051 in all.
    reply.text = reader.word(longestText + 3);
    reply.methods.resize(reader.count(mostArrays, "methods"));
    for (std::string& method : reply.methods) {
        method = reader.word(longestName);
    }
    reply.state = reader.number();
    reply.outputs = reader.arrays(mostBytes);
    // Held arrays' bytes do not follow the header, so, as with backings, only the outputs are held
    // to mostBytes.
    reply.held = reader.arrays(std::numeric_limits<std::uint64_t>::max());
    reader.finish();
    return reply;
}

std::string ModelHostMessages::cut(std::string text)
{
    // A text of exactly longestText is left as it is; only a longer one is cut and marked.
    if (text.size() > longestText) {
        text.resize(longestText);
        text += "...";
    }
    return text;
}

std::uint64_t ModelHostMessages::bytesOf(const std::vector<ArrayHeader>& arrays)
{
    std::uint64_t bytes = 0;
    for (const ArrayHeader& header : arrays) {
        bytes += header.byteCount();
    }
    return bytes;
}

} // namespace Platform::ml
