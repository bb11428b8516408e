#include "TemporaryFiles.h"
#include "WriteAll.h"

#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tries for a temporary name that is free; another file of such a name is very unlikely, but a
// left-over from a program that was killed in the middle of a body can exist.
constexpr int NameAttempts = 16;

const QByteArrayView Prefix = ".siteherd-";
const QByteArrayView Suffix = ".part";

// The temporaries that exist now, for a signal handler. A slot is filled before it is marked used
// and marked unused before it is reused; an atomic that is free of locks is safe in a handler,
// whichever thread the signal lands on. A program holds one or two temporaries at a time; should
// the table ever be full, a temporary goes unnoted and only a later run's tidying removes it.
struct TSlot {
    std::atomic<int> Used { 0 };
    int Directory = -1;
    char Name[32] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);
constexpr int SlotCount = 8;
TSlot g_slots[SlotCount];

int Note(int directory, const QByteArray& name)
{
    if (name.size() >= qsizetype(sizeof TSlot::Name))
        return -1;
    for (int i = 0; i < SlotCount; ++i) {
        TSlot& slot = g_slots[i];
        if (slot.Used.load(std::memory_order_acquire) != 0)
            continue;
        slot.Directory = directory;
        std::copy(name.begin(), name.end(), slot.Name);
        slot.Name[name.size()] = '\0';
        slot.Used.store(1, std::memory_order_release);
        return i;
    }
    return -1;
}

void Forget(int& slot)
{
    if (slot >= 0)
        g_slots[slot].Used.store(0, std::memory_order_release);
    slot = -1;
}

} // namespace

TTemporaryFile::~TTemporaryFile()
{
    Discard();
}

int TTemporaryFile::Create(int directory, mode_t mode)
{
    Discard();
    // O_EXCL with O_NOFOLLOW makes a new file or nothing: an existing entry of the temporary's
    // name, a link among them, is never opened.
    int error = EEXIST;
    for (int attempt = 0; attempt < NameAttempts && error == EEXIST; ++attempt) {
        const QByteArray candidate = Prefix.toByteArray()
            + QByteArray::number(QRandomGenerator::global()->generate64(), 16)
            + Suffix.toByteArray();
        const int file = ::openat(directory, candidate.constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (file >= 0) {
            m_directory = directory;
            m_file = file;
            m_name = candidate;
            m_slot = Note(directory, candidate);
            return 0;
        }
        error = errno;
    }
    return error;
}

int TTemporaryFile::Write(const char* data, qsizetype size)
{
    return WriteAll(m_file, data, size);
}

int TTemporaryFile::Commit(const QByteArray& name, bool sync)
{
    int error = 0;
    if (sync && ::fsync(m_file) != 0)
        error = errno;
    // Close is the last place an error of the data can show (a quota, a network file system).
    if (::close(std::exchange(m_file, -1)) != 0 && error == 0)
        error = errno;
    if (error == 0
        && ::renameat(m_directory, m_name.constData(), m_directory, name.constData()) != 0)
        error = errno;
    if (error != 0) {
        Discard();
        return error;
    }
    m_name.clear();
    Forget(m_slot);
    return 0;
}

void TTemporaryFile::Discard()
{
    if (m_file >= 0)
        ::close(std::exchange(m_file, -1));
    if (!m_name.isEmpty()) {
        ::unlinkat(m_directory, m_name.constData(), 0);
        m_name.clear();
    }
    Forget(m_slot);
}

bool IsTemporaryName(QByteArrayView name)
{
    if (!name.startsWith(Prefix) || !name.endsWith(Suffix))
        return false;
    const QByteArrayView digits
        = name.sliced(Prefix.size(), name.size() - Prefix.size() - Suffix.size());
    if (digits.isEmpty() || digits.size() > 16)
        return false;
    for (const char c : digits) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

void RemoveTemporariesNow()
{
    for (TSlot& slot : g_slots) {
        if (slot.Used.load(std::memory_order_acquire) != 0)
            ::unlinkat(slot.Directory, slot.Name, 0);
    }
}

int RemoveStaleTemporaries(int directory, qint64 olderThanMs)
{
    // A descriptor of its own to read the folder through, which closedir closes.
    const int listing = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return 0;
    DIR* folder = ::fdopendir(listing);
    if (!folder) {
        ::close(listing);
        return 0;
    }
    const qint64 nowMs = qint64(std::time(nullptr)) * 1000;
    int removed = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (!IsTemporaryName(entry->d_name))
            continue;
        // The entry itself, not what a link of that name leads to.
        struct stat status { };
        if (::fstatat(directory, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(status.st_mode))
            continue;
        // A live run writes to its temporary as the answer comes; one that has not changed for
        // so long belongs to a run that is gone. A time ahead of the clock counts as now.
        const qint64 changedMs = qint64(status.st_mtim.tv_sec) * 1000;
        if (nowMs - changedMs < olderThanMs)
            continue;
        if (::unlinkat(directory, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(folder);
    return removed;
}
