// The least that a scan costs on this machine, as a yardstick for the tool:
//   floor [-t N] [-r] [-H] [-S] [-P] [-O] [-m] [-T] DIR...
// It lists each DIR (with -r the directories below it too, depth first,
// links not followed), keeps the names that end in ".bmp", and has N
// threads (default 8) open, read to the end and close each such file.
//   -H  also hash every texel byte, two files at a time as two chains
//   -S  sort each directory's names in the tool's order before any is read
//   -P  the whole of a scan: -H and -S, and the main thread prints one cpp
//       line a file, in order (the names as they come: no escaping)
//   -O  the threads start at once and read each directory's files as soon
//       as it has been listed, while the main thread lists on
//   -m  each file hashed from a mapping of it (MADV_SEQUENTIAL) rather than
//       read into a buffer: the floor for large files
//   -T  phase times on standard error: listed, read, printed
// It knows no mip chains, damaged files, errors or formats: it is the bare
// work, not a second tool. POSIX only.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "table/cpp_line.h"
#include "texture/texel_hash.h"
#include "texture/texture.h"

namespace {

struct Settings {
    unsigned threads = 8;
    bool recursive = false;
    bool hash = false;
    bool sort = false;
    bool print = false;
    bool overlap = false;
    bool mapped = false;
    bool times = false;
};

// An array that grows in blocks that never move, so that the threads read
// what is published while the main thread appends.
template <typename T>
class Blocks {
public:
    static constexpr size_t blockSize = size_t(1) << 14;
    T& operator[](size_t i) { return blocks_[i / blockSize][i % blockSize]; }
    // Makes room for element `i`, before it is published.
    void reach(size_t i) {
        if (i / blockSize >= maxBlocks) {
            std::fprintf(stderr, "floor: too many entries\n");
            std::exit(1);
        }
        if (!blocks_[i / blockSize]) blocks_[i / blockSize].reset(new T[blockSize]());
    }

private:
    static constexpr size_t maxBlocks = 8192;  // 128 M entries
    std::unique_ptr<T[]> blocks_[maxBlocks];
};

struct Listed {
    const char* name;
    uint32_t directory;
};

struct Done {
    std::atomic<bool> ready{false};
    uint32_t hash = 0;
};

// What the threads share.
struct Scan {
    Settings settings;
    Blocks<Listed> files;
    Blocks<Done> done;
    Blocks<std::string> directories;  // the paths
    size_t directoryCount = 0;
    std::vector<std::unique_ptr<NameList>> listings;  // the names, kept where they are
    std::atomic<size_t> published{0};                 // files the threads may take
    std::atomic<bool> listed{false};                  // the listing has ended
    std::atomic<size_t> claimed{0};
    std::atomic<size_t> awaited{SIZE_MAX};  // the file the printing thread sleeps on
    std::mutex lock;
    std::condition_variable more;   // files published, or the listing ended
    std::condition_variable ready;  // the awaited file is done
};

// Lists every operand, publishing each directory's files as soon as it is
// listed when the threads already run.
void listAll(Scan* scan, const std::vector<std::string>& operands) {
    size_t total = 0;
    std::vector<std::string> pending;
    std::vector<std::string> subdirectories;
    for (const std::string& operand : operands) {
        pending.push_back(operand);
        while (!pending.empty()) {
            std::string path = std::move(pending.back());
            pending.pop_back();
            DIR* dir = opendir(path.c_str());
            if (dir == nullptr) {
                std::perror(path.c_str());
                continue;
            }
            auto names = std::make_unique<NameList>();
            subdirectories.clear();
            while (const dirent* entry = readdir(dir)) {
                const char* name = entry->d_name;
                if (entry->d_type == DT_DIR) {
                    if (scan->settings.recursive && std::strcmp(name, ".") != 0 &&
                        std::strcmp(name, "..") != 0)
                        subdirectories.push_back(name);
                } else if (endsInBmp(name)) {
                    addName(names.get(), name, EntryKind::regular);
                }
            }
            closedir(dir);
            if (scan->settings.sort) {
                sortNames(names.get());
                std::sort(subdirectories.begin(), subdirectories.end(),
                          [](const std::string& a, const std::string& b) {
                              return comesBefore(a.c_str(), b.c_str());
                          });
            }
            uint32_t directory = uint32_t(scan->directoryCount);
            for (size_t i = 0; i < names->entries.size(); ++i) {
                scan->files.reach(total);
                scan->done.reach(total);
                scan->files[total++] = {nameAt(*names, i), directory};
            }
            for (size_t i = subdirectories.size(); i-- > 0;)
                pending.push_back(path + (path.back() == '/' ? "" : "/") + subdirectories[i]);
            scan->directories.reach(directory);
            scan->directories[directory] = std::move(path);
            ++scan->directoryCount;
            scan->listings.push_back(std::move(names));
            std::lock_guard<std::mutex> hold(scan->lock);
            scan->published.store(total);
            scan->more.notify_all();
        }
    }
    std::lock_guard<std::mutex> hold(scan->lock);
    scan->listed.store(true);
    scan->more.notify_all();
}

// One file being read: its descriptor, a buffer, and its hash so far.
struct Lane {
    int fd = -1;
    std::unique_ptr<uint8_t[]> buffer{new uint8_t[readPiece]};
    const uint8_t* data = buffer.get();  // the bytes: the buffer, or the file's mapping
    void* mapping = MAP_FAILED;
    size_t mapped = 0;  // bytes mapped
    bool map = false;   // the file is mapped rather than read
    size_t held = 0;    // bytes in the buffer
    size_t used = 0;    // of them, those hashed or passed over
    bool ended = false;
    bool started = false;  // the header has been read
    TexelHashState state{};
    static constexpr size_t readPiece = 256 * 1024;
};

// Reads the next piece of the lane's file, once what it held is used.
void refill(Lane* lane) {
    lane->held = 0;
    lane->used = 0;
    if (lane->map && !lane->ended) {
        // The whole file in one piece.
        struct stat info;
        lane->ended = true;
        if (fstat(lane->fd, &info) == 0 && info.st_size > 0) {
            lane->mapped = size_t(info.st_size);
            lane->mapping = mmap(nullptr, lane->mapped, PROT_READ, MAP_PRIVATE, lane->fd, 0);
            if (lane->mapping != MAP_FAILED) {
                madvise(lane->mapping, lane->mapped, MADV_SEQUENTIAL);
                lane->data = static_cast<const uint8_t*>(lane->mapping);
                lane->held = lane->mapped;
            }
        }
    }
    while (!lane->map && !lane->ended && lane->held < Lane::readPiece) {
        ssize_t n = read(lane->fd, lane->buffer.get() + lane->held, Lane::readPiece - lane->held);
        if (n <= 0) {
            lane->ended = true;
            break;
        }
        lane->held += size_t(n);
        // A short read of a regular file: its end, as far as the floor cares.
        if (lane->held < Lane::readPiece) lane->ended = true;
        break;
    }
    if (!lane->started) {
        lane->started = true;
        Texture texture = {};
        parseHeader(lane->data, lane->held, &texture);
        lane->state = startTexelHash(int32_t(texture.dataSize));
        lane->used = std::min<size_t>(lane->held, textureHeaderSize);
    }
}

// Bytes held but not used.
size_t waiting(const Lane& lane) {
    return lane.held - lane.used;
}

// Reads the two open files of `lanes` (the second one may be absent) to
// their ends, hashing them when asked: both chains in one loop while both
// have bytes, then each alone.
void readLanes(Lane lanes[2], int count, bool hash) {
    if (!hash) {
        for (int i = 0; i < count; ++i) {
            while (!lanes[i].ended) refill(&lanes[i]);
        }
        return;
    }
    for (int i = 0; i < count; ++i) refill(&lanes[i]);
    if (count == 2) {
        for (;;) {
            for (Lane* lane : {&lanes[0], &lanes[1]}) {
                if (waiting(*lane) < 4 && !lane->ended) {
                    // What is left of a group goes in alone, and the lane reads on.
                    feedTexelHash(&lane->state, lane->data + lane->used, waiting(*lane));
                    refill(lane);
                }
            }
            size_t both = std::min(waiting(lanes[0]), waiting(lanes[1]));
            both = std::min<size_t>(both, lanes[0].state.length - lanes[0].state.fed);
            both = std::min<size_t>(both, lanes[1].state.length - lanes[1].state.fed);
            both &= ~size_t(3);
            if (both == 0 || lanes[0].state.fed % 4 != 0 || lanes[1].state.fed % 4 != 0) break;
            feedTexelHashPair(&lanes[0].state, lanes[0].data + lanes[0].used, &lanes[1].state,
                              lanes[1].data + lanes[1].used, both);
            lanes[0].used += both;
            lanes[1].used += both;
        }
    }
    for (int i = 0; i < count; ++i) {
        Lane& lane = lanes[i];
        for (;;) {
            feedTexelHash(&lane.state, lane.data + lane.used, waiting(lane));
            if (lane.ended) break;
            refill(&lane);
        }
    }
}

// Claims up to 16 files; false once every file is listed and claimed.
bool claim(Scan* scan, size_t* first, size_t* end) {
    for (;;) {
        size_t at = scan->claimed.load();
        size_t published = scan->published.load();
        if (at < published) {
            size_t upTo = std::min(published, at + 16);
            if (scan->claimed.compare_exchange_weak(at, upTo)) {
                *first = at;
                *end = upTo;
                return true;
            }
            continue;
        }
        std::unique_lock<std::mutex> hold(scan->lock);
        if (scan->listed.load() && scan->claimed.load() >= scan->published.load()) return false;
        scan->more.wait(hold, [&] { return scan->listed.load() || scan->published.load() > at; });
    }
}

void finishFile(Scan* scan, size_t index, uint32_t hash) {
    Done& done = scan->done[index];
    done.hash = hash;
    done.ready.store(true);
    if (scan->awaited.load() == index) {
        std::lock_guard<std::mutex> hold(scan->lock);
        scan->ready.notify_one();
    }
}

void work(Scan* scan) {
    Lane lanes[2];
    std::string path;
    size_t first = 0;
    size_t end = 0;
    while (claim(scan, &first, &end)) {
        for (size_t index = first; index < end; index += 2) {
            int count = index + 1 < end ? 2 : 1;
            for (int i = 0; i < count; ++i) {
                const Listed& file = scan->files[index + size_t(i)];
                path.assign(scan->directories[file.directory]).append("/").append(file.name);
                Lane& lane = lanes[i];
                lane.fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
                lane.held = lane.used = 0;
                lane.map = scan->settings.mapped;
                lane.data = lane.buffer.get();
                lane.ended = lane.fd < 0;
                lane.started = false;
                lane.state = startTexelHash(0);
            }
            readLanes(lanes, count, scan->settings.hash);
            for (int i = 0; i < count; ++i) {
                if (lanes[i].mapping != MAP_FAILED) munmap(lanes[i].mapping, lanes[i].mapped);
                lanes[i].mapping = MAP_FAILED;
                if (lanes[i].fd >= 0) close(lanes[i].fd);
                finishFile(scan, index + size_t(i), finishTexelHash(lanes[i].state));
            }
        }
    }
}

// Prints one cpp line a file, in order, as the files are done.
void printAll(Scan* scan) {
    std::string line;
    std::vector<char> out;
    const size_t total = scan->published.load();
    for (size_t index = 0; index < total; ++index) {
        Done& done = scan->done[index];
        if (!done.ready.load()) {
            std::unique_lock<std::mutex> hold(scan->lock);
            scan->awaited.store(index);
            scan->ready.wait(hold, [&] { return done.ready.load(); });
            scan->awaited.store(SIZE_MAX);
        }
        const Listed& file = scan->files[index];
        line.clear();
        formatReplacement(&line, scan->directories[file.directory].c_str(), replacementName(file.name),
                          done.hash, CommentForm::oneZero);
        out.insert(out.end(), line.begin(), line.end());
        if (out.size() >= (1 << 16)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
    auto scan = std::make_unique<Scan>();
    Settings& settings = scan->settings;
    int option;
    while ((option = getopt(argc, argv, "t:rHSPOmT")) != -1) {
        switch (option) {
            case 't':
                settings.threads = unsigned(std::max(1, std::atoi(optarg)));
                break;
            case 'r':
                settings.recursive = true;
                break;
            case 'H':
                settings.hash = true;
                break;
            case 'S':
                settings.sort = true;
                break;
            case 'P':
                settings.print = settings.hash = settings.sort = true;
                break;
            case 'O':
                settings.overlap = true;
                break;
            case 'm':
                settings.mapped = true;
                break;
            case 'T':
                settings.times = true;
                break;
            default:
                std::fprintf(stderr, "usage: floor [-t N] [-r] [-H] [-S] [-P] [-O] [-m] [-T] DIR...\n");
                return 2;
        }
    }
    std::vector<std::string> operands(argv + optind, argv + argc);
    if (operands.empty()) operands.push_back(".");
    const auto start = std::chrono::steady_clock::now();
    auto milliseconds = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<std::thread> threads;
    auto startThreads = [&] {
        for (unsigned i = 0; i < settings.threads; ++i) threads.emplace_back(work, scan.get());
    };
    if (settings.overlap) startThreads();
    listAll(scan.get(), operands);
    double listedAt = milliseconds();
    if (!settings.overlap) startThreads();
    if (settings.print) printAll(scan.get());
    double printedAt = milliseconds();
    for (std::thread& thread : threads) thread.join();
    double readAt = milliseconds();
    std::fflush(stdout);
    if (settings.times)
        std::fprintf(stderr,
                     "floor: %zu files in %zu directories: listed %.1f ms, printed %.1f ms, read %.1f ms\n",
                     scan->published.load(), scan->directoryCount, listedAt, printedAt, readAt);
    return 0;
}
