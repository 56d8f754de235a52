#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "probe/log_file.h"

namespace retrosig {

// Where the log stands after an Open, Append or Retry.
struct LogState {
    LogPlace place = LogPlace::Named;
    LogFileError fault = LogFileError::None;  // why records wait; None once none do
    std::string faultDetail;                  // the OS's words
    std::size_t waiting = 0;                  // records kept in memory, a cut record's tail too
    // News of this call only:
    bool caughtUp = false;       // everything that waited is now in the file
    bool shortageBegan = false;  // a record was not kept, the first since records fit again
    bool placeChanged = false;   // the file or its folder was found gone
};

// "temp.txt": emptied at start-up with the record "0,0", then one "x,y" record per click.
// Every record goes to the OS as it is appended, so a killed process loses nothing. A record
// the OS does not take (disk full, size limit, ...) is kept in memory, in order, and written
// before any later one; the file never keeps a cut record: the missing tail of one is written
// first, and a record still cut at Close is cut away from the file (it counts as unwritten).
// At most `capacity` records wait: past that, new ones are not kept (the oldest unwritten
// ones belong right after what the file holds). Nothing is written once the file or its
// folder is gone.
class PositionLog {
public:
    static constexpr std::size_t kCapacity = 10000;

    explicit PositionLog(std::size_t capacity = kCapacity) : capacity_(capacity) {}
    ~PositionLog() { Close(); }
    PositionLog(const PositionLog&) = delete;
    PositionLog& operator=(const PositionLog&) = delete;

    // Creates or empties the file and writes "0,0". False (with Error()) only if the file
    // cannot be opened; a "0,0" the OS does not take waits as any record does.
    bool Open(const std::string& path);
    // The same on a file opened elsewhere; `name` is how messages call it.
    void Open(std::unique_ptr<LogFile> file, std::string name);
    // Writes what waits, then this record, or keeps it.
    const LogState& Append(long x, long y);
    // Writes what waits.
    const LogState& Retry();
    // Tries once more, cuts away the head of a record the OS took only part of, then lets go
    // of the file. Returns how many records never reached it whole.
    std::size_t Close();

    bool IsOpen() const { return file_ != nullptr; }
    const std::string& Error() const { return error_; }
    const LogState& State() const { return state_; }

    // The status line's words for the last call, empty when all is well: a gone file or
    // folder, records waiting and why, or that they have been written.
    std::string Notice() const;
    // The words for records left unwritten at close, and for a cut record that could not be
    // cut away.
    std::string ClosingNotice(std::size_t unwritten) const;

private:
    void BeginCall();
    bool PlaceStillNamed();
    void WriteWaiting();
    void Settle(bool hadWaiting);

    std::size_t capacity_;
    std::unique_ptr<LogFile> file_;
    std::string name_;
    std::string error_;
    std::deque<std::string> waiting_;  // the front may be the tail of a cut record
    std::uint64_t length_ = 0;         // bytes the OS has taken since Open
    std::uint64_t cutHead_ = 0;        // of them, the head of the cut record, if any
    std::string cutLeft_;              // why a cut record stays at the end, after Close
    bool refusing_ = false;            // records are not being kept for want of room
    LogState state_;
};

}  // namespace retrosig
