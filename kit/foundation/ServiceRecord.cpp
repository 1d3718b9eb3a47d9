#include "kit/foundation/ServiceRecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "kit/foundation/Console.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/Files.h"

namespace kit {

void appendServiceRecord(const std::string& fileName, nlohmann::json record) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    auto dir = AppHome::path() / "Services";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    record["time"] = Date::now().secondsSince1970;
    std::string line = record.dump() + "\n";
    auto path = dir / fileName;
    // One write of a whole line with O_APPEND: concurrent writers never interleave within a line.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        print("Could not record to " + path.string());
    if (fd >= 0) ::close(fd);
}

}  // namespace kit
