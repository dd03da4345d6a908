// Project file reader: project::read and Scene::loadProject.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include "scene/project.h"
#include "scene/scene.h"

namespace project {

namespace {

// Reads a project file into fresh subtools and swaps them into the scene only when the whole read
// has succeeded. In supplies bounds-checked bytes, the array helpers build on it, and Reader first
// fills the subtools from the block and then lets the sections add to them in file order. Sections
// depend on that order, since later ones check their data against levels, faces or figure balls
// loaded earlier. A failure in the block ends the load, while one in a section only costs the rest
// of that section.
constexpr size_t kBuf = size_t(1) << 16;

// The file, read through a small buffer for the fields and straight into the
// destination for large arrays. Every read is checked against the bytes left
// first; one that cannot be satisfied is a short read, which consumes the rest
// of the file, so every later read is short as well.
struct In
{
    int fd = -1;
    uint64_t size = 0;  // file size
    uint64_t pos = 0;   // bytes consumed
    std::vector<char> buf;
    size_t head = 0, tail = 0;  // buf[head, tail) are the bytes at pos

    In() = default;
    // The destructor closes the descriptor, so a copy would close it a second time.
    In(const In&) = delete;
    In& operator=(const In&) = delete;
    ~In() { close(); }

    bool open(const std::string& path)
    {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat st;
        // Only a regular file is taken, because every bounds check relies on a size known at the
        // start.
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
        {
            close();
            return false;
        }
        size = uint64_t(st.st_size);
        buf.resize(kBuf);
        return true;
    }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        // With -1 stored a second close does nothing; read closes early and the destructor runs
        // afterwards.
        fd = -1;
    }
    // Counts buffered bytes as well as those still in the file. pos never passes size, so the
    // subtraction cannot wrap.
    uint64_t left() const { return size - pos; }

    // Repeats the system call because one read may return fewer bytes than asked for. A result
    // below n means the file ended or the read failed.
    size_t fetch(char* p, size_t n)
    {
        size_t got = 0;
        while (got < n)
        {
            ssize_t r = ::read(fd, p + got, n - got);
            // A signal interrupted the call before any byte arrived, so it is simply tried again.
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += size_t(r);
        }
        return got;
    }
    // With left() at 0 every later read of at least one byte fails. It returns false so that
    // callers can return its result directly.
    bool shortRead()
    {
        pos = size;
        head = tail = 0;
        return false;
    }
    // Keeps at least n (<= kBuf) bytes buffered; false when the file ends first.
    bool ensure(size_t n)
    {
        if (tail - head >= n)
            return true;
        if (left() < n)
            return false;
        // The unread bytes move to the front, so the space behind them can take the refill.
        std::memmove(buf.data(), buf.data() + head, tail - head);
        tail -= head;
        head = 0;
        // left() includes the tail bytes already buffered, so they are subtracted. With 10
        // buffered and 100 left the refill asks for 90.
        const size_t want = size_t(std::min<uint64_t>(kBuf - tail, left() - tail));
        const size_t got = fetch(buf.data() + tail, want);
        tail += got;
        // Still false when the file gave fewer bytes than its size promised.
        return tail >= n;
    }
    // Copies n bytes, from the buffer when it holds them all. Otherwise it empties the buffer and
    // gets the rest by one of two ways: with 1000 bytes buffered, a request for 40000 reads 39000
    // straight into dst, while one for 20000 refills the buffer and copies 19000 from it. On
    // failure dst may be partly written.
    bool get(void* dst, size_t n)
    {
        if (n > left())
            return shortRead();
        char* d = static_cast<char*>(dst);
        const size_t have = tail - head;
        if (n <= have)
        {
            std::memcpy(d, buf.data() + head, n);
            head += n;
            pos += n;
            return true;
        }
        // The descriptor already stands behind the buffered bytes, so these must be used up before
        // reading from it directly.
        std::memcpy(d, buf.data() + head, have);
        head = tail = 0;
        pos += have;
        const size_t rest = n - have;
        if (rest >= kBuf / 2)
        {
            if (fetch(d + have, rest) != rest)
                return shortRead();
            pos += rest;
            return true;
        }
        if (!ensure(rest))
            return shortRead();
        std::memcpy(d + have, buf.data(), rest);
        // ensure put the new bytes at the start of the buffer, so the first unread one is at rest.
        head = rest;
        pos += rest;
        return true;
    }
    // Consumes the tag t when it comes next; otherwise nothing is consumed.
    bool tag(const char* t)
    {
        // A file with fewer than eight bytes left counts as no match and leaves the position
        // alone.
        if (!ensure(8) || std::memcmp(buf.data() + head, t, 8) != 0)
            return false;
        head += 8;
        pos += 8;
        return true;
    }

    // The number readers copy the bytes as they stand, so the host must be little-endian like the
    // file.
    bool u8(uint8_t& v) { return get(&v, 1); }
    bool i32(int32_t& v) { return get(&v, 4); }
    bool u32(uint32_t& v) { return get(&v, 4); }
    bool f32(float& v) { return get(&v, 4); }
    // Three packed floats, 12 bytes.
    bool v3(vec3& v) { return get(&v, 12); }
    bool flag(bool& v)
    {
        // Goes through a byte because a bool must not hold anything but 0 or 1, and a file can
        // contain any value.
        uint8_t b = 0;
        if (!u8(b))
            return false;
        v = b != 0;
        return true;
    }
};

// One array: a u64 element count of at most 2^31, checked against the bytes
// left before anything is allocated, then the elements in one block.
template <class T>
bool rdv(In& in, std::vector<T>& v)
{
    uint64_t n = 0;
    // A count over the limit fails without using up the file, unlike a short read: the position
    // stays just behind the count.
    if (!in.get(&n, 8) || n > kMaxArray)
        return false;
    // With n at most 2^31 the product fits 64 bits. A count of 1000 points of 12 bytes needs 12000
    // bytes left, so a wrong count cannot cause a huge allocation.
    if (n * sizeof(T) > in.left())
        return in.shortRead();
    v.clear();
    v.resize(size_t(n));
    // An empty vector may have a null data pointer, which must not reach memcpy.
    return n == 0 || in.get(v.data(), size_t(n) * sizeof(T));
}

bool rdString(In& in, std::string& s)
{
    // Read as an array of bytes to get the same count checks; s is unchanged when they fail.
    std::vector<char> bytes;
    if (!rdv(in, bytes))
        return false;
    s.assign(bytes.begin(), bytes.end());
    return true;
}

// Negative fourth corners become -1; true when every face fits V points.
bool takeFaces(std::vector<Face>& faces, size_t V)
{
    const long F = long(faces.size());
#pragma omp parallel for schedule(static) if (F >= 65536)
    for (long i = 0; i < F; ++i)
        if (faces[size_t(i)][3] < 0)
            faces[size_t(i)][3] = -1;
    return facesFit(faces, V);
}

// A stored setting with a range; a value that is not a number takes the default.
float clampf(float v, float lo, float hi, float def) { return std::isfinite(v) ? std::clamp(v, lo, hi) : def; }

int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return std::clamp(v, lo, hi); }

// The level must exist; callers compare it with the level count first.
size_t pointsOf(const SubTool& t, size_t level) { return t.levels[level].positions.size(); }

size_t currentPoints(const SubTool& t) { return t.hasLevel() ? t.mesh().positions.size() : 0; }

size_t currentFaces(const SubTool& t) { return t.hasLevel() ? t.mesh().faces.size() : 0; }

// Carries the open file and the subtools being filled through the block and the sections. It holds
// references, so both must outlive it. The section methods return false to abandon their section
// and true once a record has been read to its end, even when its content was not used.
struct Reader
{
    In& in;
    std::vector<std::unique_ptr<SubTool>>& tools;
    bool build;

    // --- subtool block ---

    bool readMesh(Mesh& m)
    {
        // The order is the file's order, and the chain stops at the first array that fails.
        return rdv(in, m.positions) && rdv(in, m.colors) && rdv(in, m.mask) && rdv(in, m.faces) &&
               rdv(in, m.groups);
    }

    // Reads one subtool with all its levels, or returns null, which makes the whole file count as
    // damaged.
    std::unique_ptr<SubTool> readTool()
    {
        auto t = std::make_unique<SubTool>();
        std::string name;
        uint8_t visible = 0;
        int32_t level = 0, count = 0;
        // The level count is checked here, before it sizes a reservation or drives the loop.
        if (!rdString(in, name) || !in.u8(visible) || !in.i32(level) || !in.i32(count) || count < 1 ||
            count > kMaxLevels)
            return nullptr;
        t->name = name;
        t->visible = visible != 0;
        t->levels.reserve(size_t(count));
        for (int32_t l = 0; l < count; ++l)
        {
            Mesh m;
            if (!readMesh(m) || !takeFaces(m.faces, m.positions.size()))
                return nullptr;
            m.name = t->name;
            m.ensureAttributes();
            t->levels.push_back(std::move(m));
        }
        // A current level outside the list moves to the nearest one: 9 in a file of 3 levels
        // becomes 2.
        t->level = level < 0 ? 0 : std::min(level, count - 1);
        t->fixLevelLists();
        // Derived data is built for the current level alone; the other levels stay without it.
        if (build)
            t->mesh().topologyChanged();
        t->markAllChanged();
        t->uvStamp = Scene::nextStamp();
        return t;
    }

    // --- sections ---

    // 1: levels, taken or dropped as a whole; version 0 when absent.
    void levels(int version)
    {
        // One subtool's record, held apart until the whole section is known to be good. The
        // initial values stand in for fields that lower versions do not store.
        struct Rec
        {
            std::vector<uint8_t> smooth;
            std::vector<SubTool::LevelSync> detail;
            uint8_t liveOn = 0, liveSmooth = 2, liveFlat = 0;
            uint8_t microOn = 0, microKind = 0;
            float microSize = 1;
        };
        std::vector<Rec> recs;
        bool taken = version > 0;
        for (size_t i = 0; taken && i < tools.size(); ++i)
        {
            const SubTool& t = *tools[i];
            Rec r;
            const size_t L = t.levels.size();
            r.smooth.assign(L, 1);
            r.detail.resize(L);
            int32_t count = 0;
            // The record must describe exactly the levels the block delivered, as one entry
            // follows for each.
            taken = in.i32(count) && count == int32_t(L);
            for (size_t l = 0; taken && l < L; ++l)
            {
                uint8_t smooth = 1, has = 0;
                taken = in.u8(smooth) && in.u8(has);
                r.smooth[l] = smooth ? 1 : 0;
                if (taken && has)
                {
                    SubTool::LevelSync& d = r.detail[l];
                    taken = rdv(in, d.positions) && rdv(in, d.colors) && rdv(in, d.mask) &&
                            detailFits(d, pointsOf(t, l));
                }
            }
            // Version 2 added the live preview's fields and version 3 the tile fields, so each is
            // read only where the file has it.
            if (taken && version >= 2)
                taken = in.u8(r.liveOn) && in.u8(r.liveSmooth) && in.u8(r.liveFlat);
            if (taken && version >= 3)
                taken = in.u8(r.microOn) && in.u8(r.microKind) && in.f32(r.microSize);
            recs.push_back(std::move(r));
        }
        // Runs even when the section is absent or dropped, because every level below the top needs
        // detail to compare with.
        for (size_t i = 0; i < tools.size(); ++i)
        {
            SubTool& t = *tools[i];
            // When taken is true there is one record for each subtool, so the index is valid.
            Rec* r = taken ? &recs[i] : nullptr;
            // The top level is left out, as no level above it has edits carried up from it.
            for (size_t l = 0; l + 1 < t.levels.size(); ++l)
            {
                if (r && !r->detail[l].positions.empty())
                    t.levelSync[l] = std::move(r->detail[l]);
                else
                {
                    // Without stored detail the level's own state becomes the reference, which
                    // means no pending difference.
                    const Mesh& m = t.levels[l];
                    t.levelSync[l].positions = m.positions;
                    t.levelSync[l].colors = m.colors;
                    t.levelSync[l].mask = m.mask;
                }
            }
            if (!r)
                continue;
            t.levelSmooth = r->smooth;
            if (version >= 2 && r->liveOn)
            {
                t.live.on = 1;
                // The stored byte is unsigned, so only the upper bound needs a check.
                t.live.smooth = std::min<int32_t>(r->liveSmooth, 4);
                t.live.flat = std::min<int32_t>(r->liveFlat, 3);
            }
            if (version >= 3 && r->microOn)
            {
                t.micro.on = 1;
                t.micro.kind = std::min<int32_t>(r->microKind, 4);
                t.micro.size = clampf(r->microSize, 0.2f, 3.0f, 1.0f);
            }
        }
    }

    // 2: morph target.
    bool morph(SubTool& t)
    {
        int32_t level = -1;
        if (!in.i32(level))
            return false;
        // A negative level means no target, and no array follows it in the record.
        if (level < 0)
            return true;
        std::vector<vec3> target;
        if (!rdv(in, target))
            return false;
        // A target of another size is left out, yet the record was read in full, so the next
        // subtool's can follow.
        if (size_t(level) < t.levels.size() && target.size() == pointsOf(t, size_t(level)))
        {
            t.morphTarget = std::move(target);
            t.morphLevel = level;
        }
        return true;
    }

    // 3: contact points. The entry that fails keeps what was read of it; the
    // ones after it are cleared.
    bool contacts(SubTool& t)
    {
        for (size_t k = 0; k < t.contacts.size(); ++k)
        {
            ContactPoint& c = t.contacts[k];
            // Reset first, so that an entry whose read fails holds defaults in the fields not
            // reached.
            c = ContactPoint();
            if (!in.flag(c.on) || !in.v3(c.point) || !in.v3(c.offset) || !in.i32(c.other) || !in.i32(c.anchor) ||
                !in.i32(c.neighbour))
            {
                for (size_t j = k + 1; j < t.contacts.size(); ++j)
                    t.contacts[j] = ContactPoint();
                t.hdLevels = 0;
                return false;
            }
        }
        int32_t hd = 0;
        if (!in.f32(t.contactStrength) || !in.i32(hd))
        {
            t.hdLevels = 0;
            return false;
        }
        t.hdLevels = clampi(hd, 0, 4);
        return true;
    }

    // Contacts naming a subtool or a point that is not there are cleared.
    void checkContacts()
    {
        const int64_t N = int64_t(tools.size());
        for (auto& t : tools)
            for (ContactPoint& c : t->contacts)
            {
                // An entry that names nothing is left as it is, so its stored point and offset
                // stay.
                const bool unset = !c.on && c.other == -1 && c.anchor == -1 && c.neighbour == -1;
                bool valid = c.other >= 0 && c.other < N;
                if (valid)
                {
                    // Indices refer to the points of the other subtool's current level. A
                    // neighbour of -1 is allowed, an anchor of -1 is not.
                    const int64_t V = int64_t(currentPoints(*tools[size_t(c.other)]));
                    valid = c.anchor >= 0 && c.anchor < V && c.neighbour >= -1 && c.neighbour < V;
                }
                if (!unset && !valid)
                    c = ContactPoint();
            }
    }

    // 4: sculpt layers. Deltas that do not fit their level are emptied, as
    // are those of a layer whose intensity is not finite (it becomes 1).
    bool layers(SubTool& t)
    {
        uint32_t count = 0;
        int32_t selected = -1, recording = -1;
        if (!in.u32(count) || !in.i32(selected) || !in.i32(recording) || count > uint32_t(kMaxLayers))
            return false;
        // Filled apart from the subtool, so a record that fails halfway leaves its layers
        // untouched. The count was checked before this allocation.
        std::vector<SculptLayer> list(count);
        for (SculptLayer& L : list)
        {
            if (!rdString(in, L.name) || !in.f32(L.intensity) || !in.flag(L.shown) || !in.i32(L.level) ||
                !in.i32(L.mddFrameCount) || !in.f32(L.mddFrame) || !rdv(in, L.shapeDeltas) ||
                !rdv(in, L.colorDeltas) || !rdv(in, L.maskDeltas) || !rdv(in, L.mddFrames))
                return false;
            // A level that does not exist gives V = 0, which makes the fit test below fail.
            const size_t V = L.level >= 0 && size_t(L.level) < t.levels.size() ? pointsOf(t, size_t(L.level)) : 0;
            const bool fits = V > 0 && L.shapeDeltas.size() == V && L.colorDeltas.size() == V &&
                              L.maskDeltas.size() == V && std::isfinite(L.intensity);
            // Replaced only after fits was computed; done earlier, the layer would pass with its
            // deltas.
            if (!std::isfinite(L.intensity))
                L.intensity = 1;
            if (!fits)
            {
                // Swapping with an empty vector also releases the memory, which clear would keep.
                std::vector<vec3>().swap(L.shapeDeltas);
                std::vector<vec3>().swap(L.colorDeltas);
                std::vector<float>().swap(L.maskDeltas);
            }
            // All frames lie in one array: 10 frames of a level of 500 points need 5000 entries.
            // Frames are kept only with deltas that fit.
            const bool frames = fits && L.mddFrameCount > 0 && L.mddFrameCount <= 100000 &&
                                L.mddFrames.size() == size_t(L.mddFrameCount) * V;
            if (!frames)
            {
                std::vector<vec3>().swap(L.mddFrames);
                L.mddFrameCount = 0;
            }
        }
        const int32_t K = int32_t(count);
        t.layers = std::move(list);
        t.selectedLayer = selected >= 0 && selected < K ? selected : -1;
        t.recordingLayer = recording >= 0 && recording < K ? recording : -1;
        // Called after the list and the recording index are in place, since it gets nothing but
        // the subtool.
        if (t.recordingLayer >= 0)
            startRec(t);
        return true;
    }

    // 5: MorvMesh Sub groups.
    bool subGroups(SubTool& t)
    {
        // A local array keeps the subtool's own list unchanged when the read fails.
        std::vector<int32_t> ids;
        if (!rdv(in, ids))
            return false;
        t.morvSubIds = std::move(ids);
        return true;
    }

    // 6: Quick Grid.
    bool quickGrid(SubTool& t)
    {
        int32_t steps = 0;
        float coverage = 1, bevel = 0, chamfer = 0;
        uint8_t constant = 1;
        if (!in.i32(steps) || !in.f32(coverage) || !in.u8(constant) || !in.f32(bevel) || !in.f32(chamfer))
            return false;
        // Zero steps mean no grid in liveSync. Nothing is stored until all five fields have been
        // read.
        t.live.dozod = clampi(steps, 0, 4);
        t.live.dozodCoverage = clampf(coverage, 0, 1, 1);
        t.live.dozodBevel = clampf(bevel, 0, 1, 0);
        t.live.dozodChamfer = clampf(chamfer, 0, 1, 0);
        t.live.dozodConstant = constant != 0;
        return true;
    }

    // 7: crease setting and per-level crease flags.
    bool creases(SubTool& t)
    {
        int32_t creaseLevel = 15, count = 0;
        // One array follows for each level, so a different count would put the reader out of step.
        if (!in.i32(creaseLevel) || !in.i32(count) || count != int32_t(t.levels.size()))
            return false;
        t.creaseLevel = clampi(creaseLevel, 1, 15);
        for (Mesh& m : t.levels)
        {
            std::vector<uint8_t> flags;
            if (!rdv(in, flags))
                return false;
            // Flags that are not one per face are passed over, and the level keeps what it had.
            // Levels before a failing array keep the flags they got.
            if (flags.size() == m.faces.size())
                m.creases = std::move(flags);
        }
        return true;
    }

    // 8: frozen levels.
    bool frozen(SubTool& t)
    {
        int32_t count = 0;
        if (!in.i32(count))
            return false;
        // A count outside this range means nothing is frozen, and the record ends here without a
        // mesh.
        if (count < 1 || count > kMaxLevels)
            return true;
        Mesh m;
        std::vector<vec3> base;
        // Frozen faces pass the same corner test as those of the block, against the frozen mesh's
        // own points.
        if (!readMesh(m) || !rdv(in, base) || !takeFaces(m.faces, m.positions.size()))
            return false;
        m.ensureAttributes();
        t.frozen = std::move(m);
        t.frozenLevels = count;
        t.frozenBase = std::move(base);
        return true;
    }

    // 9: array.
    bool array(SubTool& t)
    {
        bool on = false, lockPosition = false, lockSize = false;
        uint32_t count = 0;
        int32_t selected = 0;
        if (!in.flag(on) || !in.flag(lockPosition) || !in.flag(lockSize) || !in.u32(count) || !in.i32(selected) ||
            count > uint32_t(kMaxStages))
            return false;
        std::vector<ArrayStage> stages(count);
        for (ArrayStage& s : stages)
        {
            if (!in.i32(s.repeat) || !in.v3(s.offset) || !in.v3(s.scale) || !in.v3(s.rotate) || !in.v3(s.pivot) ||
                !in.flag(s.chain) || !in.flag(s.alignPath) || !in.i32(s.patternStart) || !in.i32(s.patternLength) ||
                !in.i32(s.patternOn) || !in.i32(s.patternOff))
                return false;
            // Only the repeat count is limited here; the other stage fields are taken as stored.
            s.repeat = clampi(s.repeat, 1, 2000);
        }
        const int32_t S = int32_t(count);
        t.array.stages = std::move(stages);
        // An array without stages cannot be on, whatever the file says.
        t.array.on = on && S > 0;
        t.array.lockPosition = lockPosition;
        t.array.lockSize = lockSize;
        // The inner max keeps the upper bound at 0 when there are no stages, as clamp needs its
        // bounds in order.
        t.array.selected = clampi(selected, 0, std::max(S - 1, 0));
        return true;
    }

    // 10: scatter. Placement flags that are not one per face of the current
    // level are emptied.
    bool scatter(SubTool& t)
    {
        uint8_t shown = 1, solo = 0;
        uint32_t count = 0;
        int32_t selected = 0;
        if (!in.u8(shown) || !in.u8(solo) || !in.u32(count) || !in.i32(selected) || count > uint32_t(kMaxScatter))
            return false;
        std::vector<ScatterItem> items(count);
        for (ScatterItem& it : items)
        {
            // The file stores these switches as four-byte numbers, so they pass through locals
            // before becoming flags.
            int32_t constant = 0, flipH = 0, flipV = 0;
            if (!rdString(in, it.name) || !rdv(in, it.part.positions) || !rdv(in, it.part.colors) ||
                !rdv(in, it.part.faces) || !rdv(in, it.placement) || !in.i32(it.mode) || !in.i32(constant) ||
                !in.i32(flipH) || !in.i32(flipV) || !in.i32(it.tileH) || !in.i32(it.tileV) || !in.i32(it.pattern) ||
                !in.i32(it.seed) || !in.i32(it.align) || !in.i32(it.colorMode) || !in.f32(it.size) ||
                !in.f32(it.width) || !in.f32(it.length) || !in.f32(it.height) || !in.f32(it.variation) ||
                !in.f32(it.random) || !in.v3(it.offset) || !in.v3(it.rotation))
                return false;
            // An unusable part abandons the section, and the items read so far for this subtool
            // are discarded with it.
            if (!takeFaces(it.part.faces, it.part.positions.size()))
                return false;
            it.mode = clampi(it.mode, 0, 2);
            it.constant = constant != 0;
            it.flipH = flipH != 0;
            it.flipV = flipV != 0;
            it.tileH = clampi(it.tileH, 1, 16);
            it.tileV = clampi(it.tileV, 1, 16);
            it.pattern = clampi(it.pattern, 0, 3);
            it.align = clampi(it.align, 0, 6);
            it.colorMode = clampi(it.colorMode, 0, 1);
            // Colours that are not one per point are dropped, while the part itself stays usable.
            if (it.part.colors.size() != it.part.positions.size())
                it.part.colors.clear();
            if (it.placement.size() != currentFaces(t))
                std::vector<uint8_t>().swap(it.placement);
        }
        // Derived data is built only once the whole list has been accepted, so a failing record
        // costs no such work.
        for (ScatterItem& it : items)
            it.part.topologyChanged();
        const int32_t M = int32_t(count);
        t.scatterItems = std::move(items);
        t.scatterShown = shown != 0;
        t.scatterSolo = solo != 0;
        t.scatterItem = clampi(selected, 0, std::max(M - 1, 0));
        return true;
    }

    // 11: ball figure.
    bool figure(SubTool& t)
    {
        bool isFigure = false;
        std::vector<MorvBall> balls;
        if (!in.flag(isFigure) || !rdv(in, balls) || balls.size() > kMaxBalls)
            return false;
        int32_t selected = 0, density = 14, resolution = 128, smooth = 6, polygons = 3000;
        vec3 color(0.72f, 0.30f, 0.24f);
        // The fields behind the balls are read before the balls are judged; a bad ball still
        // abandons the section.
        if (!in.i32(selected) || !in.i32(density) || !in.i32(resolution) || !in.i32(smooth) || !in.i32(polygons) ||
            !in.v3(color) || !ballsFit(balls))
            return false;
        // A subtool that is no figure has a full record too, so it is skipped only after being
        // read.
        if (!isFigure || balls.empty())
            return true;
        MorvSub& b = t.ballFigure;
        b.isFigure = true;
        // Must come before the move below, which leaves balls without the size needed here.
        b.selected = selected < 0 ? 0 : std::min(selected, int32_t(balls.size()) - 1);
        b.balls = std::move(balls);
        b.displayDensity = clampi(density, 6, 32);
        b.unifiedResolution = clampi(resolution, 16, 400);
        b.unifiedSmooth = clampi(smooth, 0, 40);
        b.adaptivePolygons = clampi(polygons, 200, 200000);
        b.ballColor = color;
        return true;
    }

    // 12: groom layout.
    bool groom(SubTool& t)
    {
        int32_t rings = 0, sides = 0, tip = 0;
        uint32_t strands = 0;
        std::vector<vec3> rest;
        if (!in.i32(rings) || !in.i32(sides) || !in.i32(tip) || !in.u32(strands) || !rdv(in, rest))
            return false;
        // Casting the tip through unsigned turns a negative value into a large one, which the 0 or
        // 1 test refuses.
        if (groomFits(rings, sides, int64_t(uint32_t(tip)), strands, currentPoints(t)))
        {
            t.groom.rings = rings;
            t.groom.sides = sides;
            t.groom.tip = tip;
            t.groom.strands = strands;
            t.groom.rest = std::move(rest);
        }
        // A layout that does not fit is ignored without abandoning the section.
        return true;
    }

    // 13: figure sketch.
    bool sketch(SubTool& t)
    {
        std::vector<MorvBall> balls;
        std::vector<int32_t> links;
        std::vector<float> blend;
        std::vector<vec3> offsets;
        bool show = true, optimize = false;
        float minDist = 0.5f, soft = 1.0f;
        if (!rdv(in, balls) || !rdv(in, links) || !rdv(in, blend) || !rdv(in, offsets) || !in.flag(show) ||
            !in.flag(optimize) || !in.f32(minDist) || !in.f32(soft))
            return false;
        if (balls.size() > kMaxSketchBalls || !ballsFit(balls))
            return false;
        MorvSub& b = t.ballFigure;
        // Relies on the figure section having run: a sketch belongs to a figure and is dropped
        // without one.
        if (!b.isFigure)
            return true;
        const size_t n = balls.size();
        // The binding is used only when all three lists have one entry per sketch ball. Each link
        // must be -1 or an index into the figure's balls.
        bool binding = links.size() == n && blend.size() == n && offsets.size() == n;
        for (size_t k = 0; binding && k < n; ++k)
            binding = links[k] >= -1 && int64_t(links[k]) < int64_t(b.balls.size());
        // The sketch balls are kept even when their binding is refused.
        b.sketchBalls = std::move(balls);
        if (binding)
        {
            b.sketchLinks = std::move(links);
            b.sketchBlend = std::move(blend);
            b.sketchOffsets = std::move(offsets);
        }
        b.sketchShow = show;
        b.sketchOptimize = optimize;
        b.sketchMinDist = clampf(minDist, 0.05f, 2.0f, 0.5f);
        b.sketchSoft = clampf(soft, 0, 1, 1);
        return true;
    }

    // 14: figure drawn topology.
    bool topology(SubTool& t)
    {
        std::vector<vec3> points, normals;
        std::vector<std::array<int32_t, 2>> edges;
        if (!rdv(in, points) || !rdv(in, normals) || !rdv(in, edges))
            return false;
        // Each point needs its normal, since both are later indexed together.
        if (normals.size() != points.size() || points.size() > kMaxTopoPoints)
            return false;
        int32_t presubdiv = 1, maxStrip = 4, project = 1, multi = 1;
        float smooth = 0.2f, thickness = 0, strength = 1, range = 0.2f;
        if (!in.i32(presubdiv) || !in.i32(maxStrip) || !in.i32(project) || !in.i32(multi) || !in.f32(smooth) ||
            !in.f32(thickness) || !in.f32(strength) || !in.f32(range))
            return false;
        // Tested before the figure check, so bad edges abandon the section even for a subtool that
        // is no figure.
        if (!edgesFit(edges, points.size()))
            return false;
        MorvSub& b = t.ballFigure;
        if (!b.isFigure)
            return true;
        // A topology with a number that is not finite is dropped whole.
        for (size_t i = 0; i < points.size(); ++i)
            if (!isFinite(points[i]) || !isFinite(normals[i]))
                return true;
        b.topoPoints = std::move(points);
        b.topoNormals = std::move(normals);
        b.topoEdges = std::move(edges);
        b.topoPresubdiv = clampi(presubdiv, 0, 4);
        b.topoMaxStrip = clampi(maxStrip, 3, 6);
        b.topoProject = project != 0;
        b.topoMulti = multi != 0;
        b.topoSmooth = clampf(smooth, 0, 1, 0.2f);
        b.topoThickness = clampf(thickness, 0, 0.5f, 0);
        b.topoStrength = clampf(strength, 0, 1, 1);
        b.topoRange = clampf(range, 0, 1, 0.2f);
        return true;
    }

    // 15: UV maps of every level.
    bool uvs(SubTool& t)
    {
        uint32_t count = 0;
        if (!in.u32(count) || count > kMaxUvLevels)
            return false;
        for (uint32_t j = 0; j < count; ++j)
        {
            std::vector<FaceUV> records;
            if (!rdv(in, records))
                return false;
            // Maps for levels that do not exist, or of the wrong length, are read and dropped,
            // which keeps the position right for the next one.
            if (j < t.levels.size() && !records.empty() && records.size() == t.levels[j].faces.size())
                t.levels[j].uvs = std::move(records);
        }
        return true;
    }

    // 16: texture picture.
    bool picture(SubTool& t)
    {
        int32_t width = 0, height = 0, on = 0, transparent = 0, antialiased = 1;
        std::vector<uint8_t> pixels;
        if (!in.i32(width) || !in.i32(height) || !in.i32(on) || !in.i32(transparent) || !in.i32(antialiased) ||
            !rdv(in, pixels))
            return false;
        // An absent or ill-sized picture leaves the texture as it was; the record has been
        // consumed, so the section goes on.
        if (!pictureFits(width, height, pixels.size()))
            return true;
        TexMap& x = t.texMap;
        x.width = width;
        x.height = height;
        // The pixels become constant behind a shared pointer, so copies of it share one buffer.
        x.pixels = std::make_shared<const std::vector<uint8_t>>(std::move(pixels));
        // A new stamp marks the new pixels, and uvStamp is renewed below for the same change.
        x.stamp = Scene::nextStamp();
        x.on = on != 0;
        x.transparent = transparent != 0;
        x.antialiased = antialiased != 0;
        t.uvStamp = Scene::nextStamp();
        return true;
    }

    // One record per subtool; the first that fails abandons the section.
    template <class Fn>
    void each(Fn fn)
    {
        // Subtools before the failing one keep what they received, and the next tag is looked for
        // where reading stopped.
        for (auto& t : tools)
            if (!(this->*fn)(*t))
                return;
    }

    // Runs the sixteen sections in file order. It returns nothing, because no section can fail the
    // load.
    void sections()
    {
        char tag[8];
        int version = 0;
        // The last character of the first tag is its version, so "DSKX0002" gives 2. get consumes
        // the eight bytes whether they match or not, whereas tag puts the position forward only on
        // a match.
        if (in.get(tag, 8) && std::memcmp(tag, "DSKX000", 7) == 0 && tag[7] >= '1' && tag[7] <= '3')
            version = tag[7] - '0';
        // Called with version 0 as well, since it also fills the missing detail of the lower
        // levels.
        levels(version);
        if (in.get(tag, 8) && std::memcmp(tag, kTags[1], 8) == 0)
            each(&Reader::morph);
        if (in.tag(kTags[2]))
        {
            each(&Reader::contacts);
            // Also needed after an abandoned section, because the contacts read before the failure
            // are kept.
            checkContacts();
        }
        if (in.tag(kTags[3]))
            each(&Reader::layers);
        if (in.tag(kTags[4]))
            each(&Reader::subGroups);
        if (in.tag(kTags[5]))
            each(&Reader::quickGrid);
        if (in.tag(kTags[6]))
            each(&Reader::creases);
        if (in.get(tag, 8) && std::memcmp(tag, kTags[7], 8) == 0)
            each(&Reader::frozen);
        using Section = bool (Reader::*)(SubTool&);
        // In file order: entry k belongs to kTags[8 + k], so a change to one table must be made in
        // the other. Tags that share a text are told apart by this order alone.
        static const Section kLater[8] = {&Reader::array, &Reader::scatter,  &Reader::figure, &Reader::groom,
                                          &Reader::sketch, &Reader::topology, &Reader::uvs,    &Reader::picture};
        for (int k = 0; k < 8; ++k)
            if (in.tag(kTags[8 + k]))
                each(kLater[k]);
    }
};

}  // namespace

ReadResult read(const std::string& path, Loaded& out, bool buildCurrent, const std::function<void()>& afterHeader)
{
    In in;
    if (!in.open(path))
        return ReadResult::CannotOpen;
    char magic[8];
    // Seven bytes are compared; the zero byte behind them is read but not tested.
    if (!in.get(magic, 8) || std::memcmp(magic, kMagic, 7) != 0)
        return ReadResult::NotProject;
    uint32_t count = 0;
    int32_t active = 0;
    if (!in.u32(count) || !in.i32(active) || count > kMaxTools)
        return ReadResult::Damaged;
    // The callback comes after the header checks, so a file refused there leaves the caller's data
    // alone. A later failure can still follow it.
    if (afterHeader)
        afterHeader();

    std::vector<std::unique_ptr<SubTool>> tools;
    // Refers to the local list, which keeps growing in the loop below while the sections later use
    // it whole.
    Reader r{in, tools, buildCurrent};
    for (uint32_t i = 0; i < count; ++i)
    {
        std::unique_ptr<SubTool> t = r.readTool();
        if (!t)
            return ReadResult::Damaged;
        tools.push_back(std::move(t));
    }
    r.sections();
    in.close();
    // A count of 0 passes the header test and is refused here.
    if (tools.empty())
        return ReadResult::Damaged;
    // out is written only on success, so a failed read leaves it as it was.
    out.tools = std::move(tools);
    // The bound comes from out.tools because the local list has just been moved away.
    out.active = active < 0 ? 0 : std::min(active, int32_t(out.tools.size()) - 1);
    return ReadResult::Ok;
}

}  // namespace project

bool Scene::loadProject(const std::string& path, std::string& err)
{
    // The new document is built here beside the open one, which stays in the scene until the read
    // has succeeded.
    project::Loaded in;
    bool dropped = false;
    const project::ReadResult r = project::read(path, in, true, [&] {
        for (auto& t : tools)
            if (t)
                for (Mesh& m : t->levels)
                    m.dropDerived();
        // Tells the failure path whether there is derived data to restore.
        dropped = true;
    });
    if (r != project::ReadResult::Ok)
    {
        // The open document stays; its current levels get their derived data back.
        if (dropped)
            for (auto& t : tools)
                if (t && t->hasLevel())
                {
                    Mesh& m = t->mesh();
                    // A slot count that differs from the point count shows that the derived data
                    // is missing, so only such levels are rebuilt.
                    if (m.positions.empty() || m.overflowSlot.size() != m.positions.size())
                        m.topologyChanged();
                }
        err = project::message(r, path);
        return false;
    }
    // Runs while tools still holds the old document, before the swap puts the new one there.
    forgetTools(true);
    // The old subtools move into the local and are freed when the function returns.
    tools.swap(in.tools);
    active = in.active;
    // Undo and redo steps refer to subtools of the document that was replaced, so none may survive
    // the swap.
    undoStack.clear();
    redoStack.clear();
    projectPath = path;
    modified = 0;
    return true;
}
