// The floor of a data-set run: what any program that turns folders of digit bitmaps into a data
// file and 16 x 16 pictures must do at the least, with no decoding. For each folder of the list,
// each digit's bitmap is read whole, a 16 x 16 picture's bytes are written to a temporary file
// beside it and renamed over FOLDER/16x16-D.bmp, and a sample line is appended to ./test.data.
// Usage: digitprep-floor THREADS LIST [SUFFIX]   (SUFFIX defaults to .bmp)

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The size of a 16 x 16 24-bit BMP file, as the batch program writes it.
constexpr std::size_t kPictureBytes = 822;

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "digitprep-floor: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

std::string sampleLine(int digit)
{
    std::string line;
    for (int i = 0; i < 256; ++i)
        line += "0.0000 ";
    for (int d = 0; d < 10; ++d)
        line += d == 0 ? "" : " ", line += d == digit ? "1" : "0";
    return line + "\r\n";
}

void readWhole(const std::string &path, std::vector<char> &buffer)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (fd < 0 || ::fstat(fd, &status) != 0)
        fail(path);
    buffer.resize(std::size_t(status.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        const ssize_t read = ::read(fd, buffer.data() + got, buffer.size() - got);
        if (read < 0)
            fail(path);
        got += std::size_t(read);
        if (read == 0 || got == std::size_t(status.st_size) || got == buffer.size())
            break;
    }
    ::close(fd);
}

void replace(const std::string &path, const std::string &temporary, const char *bytes, std::size_t size)
{
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, bytes, size) != ssize_t(size) || ::close(fd) != 0
        || ::rename(temporary.c_str(), path.c_str()) != 0)
        fail(path);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: digitprep-floor THREADS LIST [SUFFIX]\n");
        return 2;
    }
    const int threads = std::max(1, std::atoi(argv[1]));
    const std::string suffix = argc == 4 ? argv[3] : ".bmp";
    std::vector<std::string> folders;
    std::ifstream list(argv[2]);
    for (std::string folder; std::getline(list, folder);)
        if (!folder.empty())
            folders.push_back(folder);

    const int data = ::open("test.data", O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
    if (data < 0)
        fail("test.data");
    std::string lines[10];
    for (int digit = 0; digit <= 9; ++digit)
        lines[digit] = sampleLine(digit);
    const std::vector<char> picture(kPictureBytes, 'p');
    const std::string pid = "." + std::to_string(::getpid()) + "-";

    std::atomic<std::size_t> next{0};
    auto work = [&](int thread) {
        std::vector<char> buffer;
        unsigned long number = 0;
        for (std::size_t i; (i = next++) < folders.size();) {
            for (int digit = 0; digit <= 9; ++digit) {
                readWhole(folders[i] + "/" + std::to_string(digit) + suffix, buffer);
                const std::string path = folders[i] + "/16x16-" + std::to_string(digit) + ".bmp";
                replace(path, path + pid + std::to_string(thread) + "-" + std::to_string(number++),
                        picture.data(), picture.size());
                if (::write(data, lines[digit].data(), lines[digit].size()) != ssize_t(lines[digit].size()))
                    fail("test.data");
            }
        }
    };
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t)
        workers.emplace_back(work, t);
    work(0);
    for (std::thread &worker : workers)
        worker.join();
    return ::close(data) == 0 ? 0 : 1;
}
