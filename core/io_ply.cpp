// PLY in ASCII or binary little-endian form. Elements are read in the order the
// header declares them; the "vertex" element gives positions and colours, one
// list of the "face" element gives the polygons, and every other element and
// property is skipped by its declared type.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/io.h"
#include "core/io_util.h"

namespace io {

namespace {

// The order is tied to kTypeSize, which is indexed by the enumerator's value; a type added or
// moved here needs the same change in that table.
enum class PType : uint8_t { I8, U8, I16, U16, I32, U32, F32, F64 };

constexpr size_t kTypeSize[] = {1, 1, 2, 2, 4, 4, 4, 8};

size_t typeSize(PType t) { return kTypeSize[int(t)]; }

// Unknown words are not refused: one starting with 'u' becomes U32 and anything else, the empty
// word included, I32. That is also how "uint", "uint32", "int" and "int32" are matched. In a
// binary file an unknown type therefore takes 4 bytes per value.
PType typeOf(const std::string& w)
{
    if (w == "char" || w == "int8")
        return PType::I8;
    if (w == "uchar" || w == "uint8")
        return PType::U8;
    if (w == "short" || w == "int16")
        return PType::I16;
    if (w == "ushort" || w == "uint16")
        return PType::U16;
    if (w == "float" || w == "float32")
        return PType::F32;
    if (w == "double" || w == "float64")
        return PType::F64;
    return !w.empty() && w[0] == 'u' ? PType::U32 : PType::I32;
}

// What a vertex property feeds.
enum Target : int8_t { kSkip = -1, kX, kY, kZ, kRed, kGreen, kBlue };

struct PProp
{
    PType type = PType::F32;       // scalar type, or the list's index type
    PType countType = PType::U8;   // list only
    bool list = false;
    std::string name;
    // Set by readPLY for the scalars of the chosen vertex element; in other elements it stays
    // kSkip.
    int8_t target = kSkip;
};

struct PElem
{
    std::string name;
    // The number the header claims, not checked against the file. The readers bound it by the
    // bytes left before they size memory by it.
    uint64_t count = 0;
    // In header order, which is also the order of the values within each record.
    std::vector<PProp> props;
};

// A binary scalar as the type table reads it.
inline double binValue(const char* p, PType t)
{
    // The values are copied with memcpy because a record can start at any byte, so a direct read
    // could be misaligned. The bytes are taken in the machine's own order, which has to be
    // little-endian to match the file.
    switch (t)
    {
    case PType::I8: return double(int8_t(*p));
    case PType::U8: return double(uint8_t(*p));
    case PType::I16: { int16_t v; std::memcpy(&v, p, 2); return v; }
    case PType::U16: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case PType::I32: { int32_t v; std::memcpy(&v, p, 4); return v; }
    case PType::U32: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    case PType::F32: { float v; std::memcpy(&v, p, 4); return double(v); }
    case PType::F64: { double v; std::memcpy(&v, p, 8); return v; }
    }
    return 0;
}

// A binary list count or index: 4-byte integers signed, floats truncated;
// ok is false for a float that is not a finite value in the int range.
inline int64_t binInteger(const char* p, PType t, bool& ok)
{
    switch (t)
    {
    // Unlike binValue, an unsigned value is read as signed here: the bytes FF FF FF FF give -1,
    // not 4294967295. As an index that drops the polygon, as a count it marks the file damaged.
    case PType::U32:
    case PType::I32: { int32_t v; std::memcpy(&v, p, 4); return v; }
    case PType::F32:
    case PType::F64:
    {
        double d = binValue(p, t);
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // too. The limits lie just outside the int range because truncation brings 2147483647.9
        // back to 2147483647.
        if (!(d > -2147483649.0 && d < 2147483648.0))
        {
            ok = false;
            return -1;
        }
        return int64_t(d);
    }
    default: return int64_t(binValue(p, t));
    }
}

// A double truncated towards zero; ok false when it does not fit an int.
inline int64_t truncated(double d, bool& ok)
{
    // The ASCII counterpart of the float case in binInteger: 3.7 gives 3, and -0.5 gives 0 and so
    // passes as a valid count.
    if (!(d > -2147483649.0 && d < 2147483648.0))
    {
        ok = false;
        return -1;
    }
    return int64_t(d);
}

struct Header
{
    bool binary = false;
    std::vector<PElem> elems;
    // Offset of the first byte after the end_header line, where the first element's records begin.
    size_t dataStart = 0;
};

// A run of whitespace separates like a single one, so no returned word is empty and a blank line
// gives an empty vector.
std::vector<std::string> splitWords(const char* p, const char* end)
{
    std::vector<std::string> w;
    while (p < end)
    {
        while (p < end && isSpace(*p))
            ++p;
        const char* s = p;
        while (p < end && !isSpace(*p))
            ++p;
        if (p > s)
            w.emplace_back(s, p);
    }
    return w;
}

// False with msg set for a file this reader refuses before touching anything.
bool readHeader(const FileData& file, Header& h, std::string& msg)
{
    const char* p = file.begin();
    const char* end = file.end();
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', file.size));
    const char* lineEnd = nl ? nl : end;
    // Just the first three bytes are compared, so a carriage return after them does no harm.
    if (lineEnd - p < 3 || std::memcmp(p, "ply", 3) != 0)
    {
        msg = "Not a PLY file";
        return false;
    }
    p = nl ? nl + 1 : end;
    while (p < end)
    {
        nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        lineEnd = nl ? nl : end;
        const char* next = nl ? nl + 1 : end;
        const char* e = lineEnd;
        if (e > p && e[-1] == '\r')
            --e;
        std::vector<std::string> w = splitWords(p, e);
        // Moved on before the line is looked at, so every continue goes to the next line, and the
        // break at end_header leaves p on the first data byte.
        p = next;
        if (w.empty())
            continue;
        if (w[0] == "format")
        {
            std::string f = w.size() > 1 ? w[1] : std::string();
            if (f == "binary_big_endian")
            {
                msg = "Big-endian PLY is not supported";
                return false;
            }
            // Any word other than the two tested here, or none at all, means ASCII. With several
            // format lines the last one decides.
            h.binary = f == "binary_little_endian";
        }
        else if (w[0] == "element")
        {
            PElem el;
            el.name = w.size() > 1 ? w[1] : std::string();
            if (w.size() > 2)
            {
                // The limit (UINT64_MAX - 9) / 10 ensures that c * 10 + 9 still fits 64 bits. A
                // count that is too long or holds another character, such as "12a", becomes 0 as a
                // whole; the element is still kept, with no records.
                uint64_t c = 0;
                bool digits = !w[2].empty();
                for (char ch : w[2])
                    if (unsigned(ch - '0') < 10 && c <= (UINT64_MAX - 9) / 10)
                        c = c * 10 + uint64_t(ch - '0');
                    else
                        digits = false;
                el.count = digits ? c : 0;
            }
            // Kept whatever its name, since the data of an unused element must be stepped over to
            // reach the next one.
            h.elems.push_back(std::move(el));
        }
        else if (w[0] == "property" && !h.elems.empty() && w.size() > 1)
        {
            PProp pr;
            if (w[1] == "list")
            {
                // A list needs both its count type and its index type; the name may be absent.
                if (w.size() < 4)
                    continue;
                pr.list = true;
                pr.countType = typeOf(w[2]);
                pr.type = typeOf(w[3]);
                pr.name = w.size() > 4 ? w[4] : std::string();
            }
            else
            {
                pr.type = typeOf(w[1]);
                pr.name = w.size() > 2 ? w[2] : std::string();
            }
            // A property belongs to the element declared last, so the order of the header lines
            // matters.
            h.elems.back().props.push_back(std::move(pr));
        }
        else if (w[0] == "end_header")
            break;
    }
    // If there was no end_header line, p has run to the end of the file and the data part is
    // empty.
    h.dataStart = size_t(p - file.begin());
    return true;
}

// Reading state shared by the element readers.
struct Reader
{
    // One cursor for the whole data part. Each element reader has to leave it right behind its
    // last record, because the next element starts there. After a failed read it may stand inside
    // a record, and readPLY stops.
    const char* p;
    const char* end;
    bool binary;
    bool damaged = false;  // a negative list count
};

// Skips or reads one scalar; false when the data ends (or an ASCII value is not a number).
inline bool scalar(Reader& r, PType t, double& v)
{
    if (r.binary)
    {
        // The bytes left are compared before the cursor moves, so p never passes end.
        size_t n = typeSize(t);
        if (size_t(r.end - r.p) < n)
            return false;
        v = binValue(r.p, t);
        r.p += n;
        return true;
    }
    // The declared type plays no part in ASCII: an int property written as 1.5 is read as 1.5.
    return scanDouble(r.p, r.end, v);
}

// Reads a list count; false when it cannot be read or is negative (damaged).
inline bool listCount(Reader& r, PType t, int64_t& n)
{
    bool ok = true;
    if (r.binary)
    {
        size_t s = typeSize(t);
        if (size_t(r.end - r.p) < s)
            return false;
        n = binInteger(r.p, t, ok);
        r.p += s;
    }
    else
    {
        double d;
        if (!scanDouble(r.p, r.end, d))
            return false;
        n = truncated(d, ok);
    }
    // A float count that is NaN or outside the int range is damage just like a negative one.
    // Running out of data is not, which lets readPLY keep what came before a cut.
    if (!ok || n < 0)
    {
        r.damaged = true;
        return false;
    }
    return true;
}

// Skips a list whose count was read; false when the data ends first.
inline bool skipList(Reader& r, PType t, int64_t n)
{
    if (r.binary)
    {
        // listCount lets through 0 to 2147483647, so even with 8-byte values the product is about
        // 17 billion and cannot overflow 64 bits.
        uint64_t bytes = uint64_t(n) * typeSize(t);
        if (uint64_t(r.end - r.p) < bytes)
            return false;
        r.p += bytes;
        return true;
    }
    double v;
    // Text values have no fixed width and must be scanned one by one. The loop ends at the first
    // missing value, so a huge count costs no more than the data left.
    for (int64_t i = 0; i < n; ++i)
        if (!scalar(r, t, v))
            return false;
    return true;
}

// Walks the properties in header order, because a list's length moves everything behind it. The
// count has to be read before skipList can use n, which the && guarantees.
bool skipRecord(Reader& r, const PElem& el)
{
    double v;
    int64_t n;
    for (const PProp& pr : el.props)
        if (pr.list ? !(listCount(r, pr.countType, n) && skipList(r, pr.type, n)) : !scalar(r, pr.type, v))
            return false;
    return true;
}

// Reads or skips whole records of an element; false when one could not be read whole.
bool skipElement(Reader& r, const PElem& el)
{
    // Returning here also avoids looping over a count that no data backs up.
    if (el.props.empty())
        return true;  // records without data
    // Binary records without lists all have the same size, so the whole element can be jumped over
    // at once.
    bool fixed = r.binary && std::none_of(el.props.begin(), el.props.end(), [](const PProp& p) { return p.list; });
    if (fixed)
    {
        uint64_t stride = 0;
        for (const PProp& pr : el.props)
            stride += typeSize(pr.type);
        uint64_t left = uint64_t(r.end - r.p);
        // Dividing instead of multiplying avoids overflow with a huge count. With 12-byte records
        // and 100 bytes left, 100 / 12 is 8, so a count of 9 is refused. Past this test the
        // product below is at most the bytes left.
        if (stride > 0 && left / stride < el.count)
            return false;
        r.p += stride * el.count;
        return true;
    }
    for (uint64_t i = 0; i < el.count; ++i)
        if (!skipRecord(r, el))
            return false;
    return true;
}

// Colours are divided by 255, so 51 becomes 0.2. kSkip falls to the default, so the record loop in
// readVertices can call this for every scalar without testing the target.
void putValue(vec3& pos, vec3& col, int8_t target, double v)
{
    switch (target)
    {
    case kX: pos.x = float(v); break;
    case kY: pos.y = float(v); break;
    case kZ: pos.z = float(v); break;
    case kRed: col.x = float(v) / 255.0f; break;
    case kGreen: col.y = float(v) / 255.0f; break;
    case kBlue: col.z = float(v) / 255.0f; break;
    default: break;
    }
}

// Appends one position and one colour per record, so the two arrays grow in step. A coordinate
// without a property stays 0 and a colour channel without one stays 1. False means fewer whole
// records than declared; those that were read remain in m.
bool readVertices(Reader& r, const PElem& el, ReadMesh& m)
{
    if (el.props.empty())
        return true;  // records without data make no points
    bool fixed = r.binary && std::none_of(el.props.begin(), el.props.end(), [](const PProp& p) { return p.list; });
    if (fixed)
    {
        // Fixed-size records: as many as the data holds, in parallel.
        size_t stride = 0;
        std::vector<size_t> offset;
        for (const PProp& pr : el.props)
        {
            // Running sum of the sizes. For three floats and three uchars, the layout savePLY
            // writes, the offsets are 0, 4, 8, 12, 13 and 14 and the stride is 15.
            offset.push_back(stride);
            stride += typeSize(pr.type);
        }
        // Limits the points to what the file can hold before memory is sized: 100 declared records
        // of 15 bytes with 750 bytes left give 50 points, and false is returned.
        uint64_t avail = stride ? uint64_t(r.end - r.p) / stride : el.count;
        size_t n = size_t(std::min<uint64_t>(el.count, avail));
        size_t v0 = m.positions.size();
        reserveBig(m.positions, v0 + n);
        reserveBig(m.colors, v0 + n);
        // Sized before the loop so that each iteration writes its own slot v0 + i; the threads
        // neither grow the arrays nor share a slot.
        m.positions.resize(v0 + n);
        m.colors.resize(v0 + n);
        const char* base = r.p;
        const PProp* props = el.props.data();
        const size_t np = el.props.size();
#pragma omp parallel for schedule(static) if (n > 20000)
        for (size_t i = 0; i < n; ++i)
        {
            const char* rec = base + i * stride;
            vec3 pos(0, 0, 0), col(1, 1, 1);
            for (size_t k = 0; k < np; ++k)
                if (props[k].target != kSkip)
                    putValue(pos, col, props[k].target, binValue(rec + offset[k], props[k].type));
            m.positions[v0 + i] = pos;
            m.colors[v0 + i] = col;
        }
        r.p += stride * n;
        return n == el.count;
    }
    // One number or more per property and record (ASCII at least two characters).
    size_t minRecord = std::max<size_t>(1, el.props.size() * (r.binary ? 1 : 2));
    // Keeps a false count from reserving more than the data could fill. ASCII x, y and z need at
    // least 6 characters, so 600 characters left give at most 101. The extra one allows for a last
    // value with no separator after it.
    size_t hint = size_t(std::min<uint64_t>(el.count, uint64_t(r.end - r.p) / minRecord + 1));
    reserveBig(m.positions, m.positions.size() + hint);
    reserveBig(m.colors, m.colors.size() + hint);
    for (uint64_t i = 0; i < el.count; ++i)
    {
        vec3 pos(0, 0, 0), col(1, 1, 1);
        double v;
        int64_t n;
        for (const PProp& pr : el.props)
        {
            if (pr.list)
            {
                if (!(listCount(r, pr.countType, n) && skipList(r, pr.type, n)))
                    return false;
                continue;
            }
            if (!scalar(r, pr.type, v))
                return false;
            putValue(pos, col, pr.target, v);
        }
        // Added after the record's last property was read, so a record cut in the middle leaves no
        // point.
        m.positions.push_back(pos);
        m.colors.push_back(col);
    }
    return true;
}

// Faces of one polygon into out; polygons naming a point outside [0, V) are
// dropped (V < 0: not known yet, then polyMax records each face's largest index).
void addPolygon(const std::vector<int64_t>& idx, int64_t V, std::vector<Face>& out, std::vector<int>* polyMax)
{
    size_t n = idx.size();
    if (n < 3)
        return;
    // The smallest and largest index decide for the whole polygon, so it is kept or dropped as one
    // and never loses part of its fan.
    int64_t lo = idx[0], hi = idx[0];
    for (int64_t v : idx)
    {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // The readers pass either values in the int range or -1 for unusable ones, so this test also
    // removes the latter and the casts below lose nothing.
    if (lo < 0 || (V >= 0 && hi >= V))
        return;
    // The -1 in the fourth place marks a triangle. Longer polygons become a fan around the first
    // corner: five corners a, b, c, d, e give abc, acd and ade.
    if (n == 3)
        out.push_back({int(idx[0]), int(idx[1]), int(idx[2]), -1});
    else if (n == 4)
        out.push_back({int(idx[0]), int(idx[1]), int(idx[2]), int(idx[3])});
    else
        for (size_t k = 2; k < n; ++k)
            out.push_back({int(idx[0]), int(idx[k - 1]), int(idx[k]), -1});
    // Resizing fills just the new entries, so a six-corner polygon adds four faces and four copies
    // of its largest index. This needs polyMax to match the faces from the start; both begin empty
    // in readPLY.
    if (polyMax)
        polyMax->resize(out.size(), int(hi));
}

// Keeps the faces of each record read whole and returns false at the first that is not. A negative
// V means the points come later in the file; polyMax then gathers what readPLY needs to check the
// faces afterwards.
bool readFaces(Reader& r, const PElem& el, size_t listProp, int64_t V, ReadMesh& m, std::vector<int>* polyMax)
{
    // At least one byte (binary) or two characters (ASCII) per record.
    size_t hint = size_t(std::min<uint64_t>(el.count, uint64_t(r.end - r.p) / (r.binary ? 1 : 2) + 1));
    reserveBig(m.faces, m.faces.size() + hint);
    // Whether the single property is a list need not be tested: readPLY appends a list to a face
    // element that has none, so such an element never has just one property when a scalar is
    // declared.
    const bool fast = r.binary && el.props.size() == 1 && el.props[0].countType == PType::U8 &&
                      (el.props[0].type == PType::I32 || el.props[0].type == PType::U32);
    std::vector<int64_t> idx;
    if (fast)
    {
        // The common layout: a byte count and 4-byte indices.
        for (uint64_t i = 0; i < el.count; ++i)
        {
            if (r.p >= r.end)
                return false;
            size_t n = uint8_t(*r.p);
            // The record is checked whole before the cursor moves: a triangle takes 13 bytes, one
            // for the count and 4 for each index.
            if (size_t(r.end - r.p - 1) < 4 * n)
                return false;
            const char* q = r.p + 1;
            idx.resize(n);
            for (size_t k = 0; k < n; ++k)
            {
                // Signed for U32 as well, in line with binInteger, so an index above the int range
                // turns negative and addPolygon drops the polygon.
                int32_t v;
                std::memcpy(&v, q + 4 * k, 4);
                idx[k] = v;
            }
            r.p = q + 4 * n;
            addPolygon(idx, V, m.faces, polyMax);
        }
        return true;
    }
    for (uint64_t i = 0; i < el.count; ++i)
    {
        bool have = false;
        for (size_t k = 0; k < el.props.size(); ++k)
        {
            const PProp& pr = el.props[k];
            double v;
            int64_t n;
            if (!pr.list)
            {
                if (!scalar(r, pr.type, v))
                    return false;
                continue;
            }
            if (!listCount(r, pr.countType, n))
                return false;
            // Other lists in the face element are stepped over, which keeps the cursor right for
            // the properties after them.
            if (k != listProp)
            {
                if (!skipList(r, pr.type, n))
                    return false;
                continue;
            }
            // The whole list must be there before anything is kept.
            if (r.binary && uint64_t(r.end - r.p) < uint64_t(n) * typeSize(pr.type))
                return false;
            // Each index takes at least one character, so a larger count cannot be met. Refusing
            // it here bounds the resize below by the size of the file.
            if (!r.binary && uint64_t(r.end - r.p) < uint64_t(n))
                return false;
            idx.resize(size_t(n));
            for (int64_t j = 0; j < n; ++j)
            {
                bool ok = true;
                if (r.binary)
                {
                    idx[size_t(j)] = binInteger(r.p, pr.type, ok);
                    r.p += typeSize(pr.type);
                }
                else
                {
                    if (!scanDouble(r.p, r.end, v))
                        return false;
                    idx[size_t(j)] = truncated(v, ok);
                }
                // A bad index costs this polygon alone and reading goes on, whereas a bad count
                // ends the load, since the place of the next value is then unknown.
                if (!ok)
                    idx[size_t(j)] = -1;
            }
            have = true;
        }
        // Done after the record's last property, so a record cut behind its index list gives no
        // face.
        if (have)
            addPolygon(idx, V, m.faces, polyMax);
    }
    return true;
}

}  // namespace

// Prepares the header's elements, reads them in file order, then filters the faces. A file cut
// short still succeeds if faces remain, while a damaged count fails it. On failure m can be partly
// filled, so the caller has to discard it.
bool readPLY(const std::string& path, ReadMesh& m, std::string& msg)
{
    FileData file;
    if (!readFile(path, file))
    {
        msg = "Cannot open " + path;
        return false;
    }
    Header h;
    if (!readHeader(file, h, msg))
        return false;

    // The first "vertex" and the first "face" element are used; in the face
    // element, the list named vertex_indices (or vertex_index), else the first list.
    int vElem = -1, fElem = -1;
    size_t listProp = 0;
    for (size_t e = 0; e < h.elems.size(); ++e)
    {
        PElem& el = h.elems[e];
        if (el.name == "vertex" && vElem < 0)
        {
            vElem = int(e);
            for (PProp& pr : el.props)
            {
                const std::string& n = pr.name;
                // Names must match exactly, in lower case. If a name occurs twice, both properties
                // get the target and the later value in the record overwrites the earlier.
                pr.target = pr.list ? kSkip
                            : n == "x"     ? kX
                            : n == "y"     ? kY
                            : n == "z"     ? kZ
                            : n == "red"   ? kRed
                            : n == "green" ? kGreen
                            : n == "blue"  ? kBlue
                                           : kSkip;
            }
        }
        else if (el.name == "face" && fElem < 0)
        {
            fElem = int(e);
            int named = -1, first = -1;
            for (size_t k = 0; k < el.props.size(); ++k)
                if (el.props[k].list)
                {
                    if (first < 0)
                        first = int(k);
                    if (named < 0 && (el.props[k].name == "vertex_indices" || el.props[k].name == "vertex_index"))
                        named = int(k);
                }
            if (first < 0)
            {
                // No list declared: a byte count and 4-byte signed indices.
                PProp pr;
                pr.list = true;
                pr.countType = PType::U8;
                pr.type = PType::I32;
                // Appended last, so the declared scalars of each record are read before the list.
                el.props.push_back(pr);
                first = int(el.props.size()) - 1;
            }
            listProp = size_t(named >= 0 ? named : first);
        }
    }
    // A red property alone decides whether the file counts as having colours.
    bool redSeen = false;
    if (vElem >= 0)
        for (const PProp& pr : h.elems[size_t(vElem)].props)
            redSeen |= pr.target == kRed;

    // The cursor points into file, which therefore has to outlive the reading loop.
    Reader r{file.begin() + h.dataStart, file.end(), h.binary};
    // Without a vertex element there is nothing to wait for: V is then 0 in the loop below, and
    // every polygon is dropped as it is read.
    bool vertsDone = vElem < 0;
    std::vector<int> polyMax;
    bool deferred = false;
    for (size_t e = 0; e < h.elems.size(); ++e)
    {
        const PElem& el = h.elems[e];
        bool whole;
        if (int(e) == vElem)
        {
            whole = readVertices(r, el, m);
            vertsDone = true;
        }
        else if (int(e) == fElem)
        {
            // Faces declared before the points cannot be checked yet, so they are read with V as
            // -1 and checked after the loop.
            deferred = !vertsDone;
            int64_t V = vertsDone ? int64_t(m.positions.size()) : -1;
            whole = readFaces(r, el, listProp, V, m, deferred ? &polyMax : nullptr);
        }
        else
            whole = skipElement(r, el);
        // Tested before whole, because damage also makes the element reader return false and would
        // otherwise pass for a plain cut.
        if (r.damaged)
        {
            msg = "PLY file is damaged: " + path;
            return false;
        }
        // Behind a cut the start of the next element is unknown. If the cut falls in the points
        // and the faces were to follow, no face is read and the load fails below.
        if (!whole)
            break;  // records after a cut are not read
    }
    if (deferred)
    {
        // Faces came before the points: keep those whose polygon fits the points read.
        size_t V = m.positions.size(), k = 0;
        // Compacts in place: k never exceeds f, so no face is overwritten before it was looked at.
        // All faces of a fan carry the same largest index and stay or go together.
        for (size_t f = 0; f < m.faces.size(); ++f)
            if (size_t(polyMax[f]) < V)
                m.faces[k++] = m.faces[f];
        m.faces.resize(k);
    }
    // Has to precede the test for no faces, because it can remove the last of them.
    dropNonFinitePoints(m);
    if (m.faces.empty())
    {
        msg = "No faces found in " + path;
        return false;
    }
    m.colorsSeen = redSeen && !m.positions.empty();
    return true;
}

bool loadPLY(const std::string& path, Mesh& mesh, std::string& msg)
{
    // Reading goes into a separate ReadMesh, so a failure at any point leaves the caller's mesh as
    // it was.
    ReadMesh r;
    if (!readPLY(path, r, msg))
        return false;
    commitMesh(mesh, r, path);
    return true;
}

// --- writing ---

bool savePLY(const std::string& path, const Mesh& mesh)
{
    // Opened in binary mode, as translated line ends would corrupt the records on platforms that
    // do so.
    OutFile out;
    if (!openOut(out, path, "wb"))
        return false;
    const size_t V = mesh.positions.size(), F = mesh.faces.size();
    // Colours are written only with exactly one per point. The header lines and the record layout
    // both follow this flag and have to agree.
    const bool withColour = mesh.colors.size() == V;
    char head[512];
    // The text with a 20-digit count stays far below 512 characters, so it is not cut and n is the
    // number of characters to write.
    int n = std::snprintf(head, sizeof(head),
                          "ply\nformat binary_little_endian 1.0\ncomment Daskolin\nelement vertex %zu\n"
                          "property float x\nproperty float y\nproperty float z\n",
                          V);
    writeOut(out, head, size_t(n));
    // These lines must come before "element face", since a property belongs to the element
    // declared last.
    if (withColour)
        writeOut(out, std::string("property uchar red\nproperty uchar green\nproperty uchar blue\n"));
    n = std::snprintf(head, sizeof(head), "element face %zu\nproperty list uchar int vertex_indices\nend_header\n", F);
    writeOut(out, head, size_t(n));

    const vec3* pos = mesh.positions.data();
    const vec3* col = mesh.colors.data();
    // The negated comparison sends NaN to 0 along with negative values, and the upper limit is
    // applied before the cast. Adding 0.5 rounds: 0.5 gives 128 and 1 gives 255.
    auto channel = [](float c) -> uint8_t { return !(c > 0) ? 0 : uint8_t(int(std::min(c, 1.0f) * 255.0f + 0.5f)); };
    // 15 bytes is the largest record, 12 for the position and 3 for the colour. The returned
    // pointer marks the real end, so a point without colour takes 12.
    writeBlocks(out, V, 15, [&](char* p, size_t i) {
        std::memcpy(p, &pos[i].x, 4);
        std::memcpy(p + 4, &pos[i].y, 4);
        std::memcpy(p + 8, &pos[i].z, 4);
        p += 12;
        if (withColour)
        {
            *p++ = char(channel(col[i].x));
            *p++ = char(channel(col[i].y));
            *p++ = char(channel(col[i].z));
        }
        return p;
    });
    const Face* faces = mesh.faces.data();
    // The largest record is a quad: one count byte and four 4-byte indices, 17 bytes.
    writeBlocks(out, F, 17, [&](char* p, size_t f) {
        int c = Mesh::cornerCount(faces[f]);
        *p++ = char(c);
        // Copies just the corners in use, so the -1 of a triangle never reaches the file. The
        // record has the layout that the fast path of readFaces expects.
        std::memcpy(p, faces[f].data(), size_t(4 * c));
        return p + 4 * c;
    });
    // The writes above are not tested one by one; success or failure of the export is what this
    // call reports.
    return finishOut(out);
}

}  // namespace io
