// The I/O manager's machine-wide state: its worker thread and the event log with its file.

#include "platform/kernel/io_manager.h"

#include "platform/base/host_file.h"
#include "platform/kernel/io_internal.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/rtl.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace vsp {

namespace {

constexpr const char* kEventLogFileName = "EventLog.txt";
// The log keeps this many entries; older ones are dropped when the machine boots.
constexpr size_t kEventLogCapacity = 2000;
// A file past this size was not written by the log, whose entries are short and few.
constexpr size_t kMaxEventLogFileSize = 16u << 20;

std::filesystem::path EventLogFile() {
    return Kernel::Get().WindowsFolder() / kEventLogFileName;
}

// Text of a field with tabs, line ends and backslashes escaped, so one entry is one line.
std::string Escape(const std::u16string& text) {
    std::string escaped;
    for (char c : Utf8(text)) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::u16string Unescape(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            plain += text[i];
            continue;
        }
        char next = text[++i];
        plain += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return Utf16(plain);
}

std::string Line(const EventLogEntry& entry) {
    std::ostringstream line;
    line << entry.systemTime << '\t' << Escape(entry.source) << '\t'
         << static_cast<unsigned>(entry.majorFunctionCode) << '\t'
         << static_cast<ULONG>(entry.errorCode) << '\t' << entry.uniqueErrorValue << '\t'
         << static_cast<ULONG>(entry.finalStatus) << '\t' << entry.sequenceNumber << '\t'
         << entry.ioControlCode << '\t';
    char hex[3];
    for (UCHAR byte : entry.dumpData) {
        std::snprintf(hex, sizeof hex, "%02x", byte);
        line << hex;
    }
    for (const std::u16string& text : entry.strings)
        line << '\t' << Escape(text);
    return line.str();
}

// Reads one line back; false for a line that is not an entry (it is skipped).
bool ParseLine(const std::string& line, EventLogEntry* entry) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    if (line.size() > 0 && line.back() == '\t')
        fields.emplace_back();
    if (fields.size() < 9)
        return false;
    try {
        entry->systemTime = std::stoll(fields[0]);
        entry->source = Unescape(fields[1]);
        entry->majorFunctionCode = static_cast<UCHAR>(std::stoul(fields[2]));
        entry->errorCode = static_cast<NTSTATUS>(std::stoul(fields[3]));
        entry->uniqueErrorValue = static_cast<ULONG>(std::stoul(fields[4]));
        entry->finalStatus = static_cast<NTSTATUS>(std::stoul(fields[5]));
        entry->sequenceNumber = static_cast<ULONG>(std::stoul(fields[6]));
        entry->ioControlCode = static_cast<ULONG>(std::stoul(fields[7]));
        const std::string& dump = fields[8];
        if (dump.size() % 2 != 0)
            return false;
        for (size_t i = 0; i < dump.size(); i += 2)
            entry->dumpData.push_back(
                static_cast<UCHAR>(std::stoul(dump.substr(i, 2), nullptr, 16)));
    } catch (const std::exception&) {
        return false;
    }
    for (size_t i = 9; i < fields.size(); ++i)
        entry->strings.push_back(Unescape(fields[i]));
    return true;
}

} // namespace

IoManager::IoManager() {
    KeInitializeSpinLock(&m_cancelSpinLock);
    io::InstallFileObjectType();
    LoadEventLog();
    m_worker = HostThread(kSystemStackBytes, [this] { RunWorker(); });
}

IoManager::~IoManager() {
    Shutdown();
}

void IoManager::Shutdown() {
    {
        std::lock_guard guard(m_workLock);
        m_stopping = true;
    }
    m_workChanged.notify_all();
    if (m_worker.Joinable())
        m_worker.Join();
}

void IoManager::Defer(std::function<void()> work) {
    {
        std::lock_guard guard(m_workLock);
        if (!m_stopping) {
            m_work.push_back(std::move(work));
            m_workChanged.notify_all();
            return;
        }
    }
    // After shutdown began nothing waits for the worker any more: run it here.
    work();
}

void IoManager::RunWorker() {
    std::unique_lock guard(m_workLock);
    for (;;) {
        m_workChanged.wait(guard, [this] { return m_stopping || !m_work.empty(); });
        if (m_work.empty())
            return;
        std::function<void()> work = std::move(m_work.front());
        m_work.pop_front();
        guard.unlock();
        work();
        guard.lock();
    }
}

ULONG IoManager::NextAutogeneratedNumber() {
    return m_nextAutogenerated++;
}

void IoManager::LoadEventLog() {
    HostFile file = ReadHostFile(EventLogFile(), kMaxEventLogFileSize);
    if (file.status == HostFile::Status::Missing)
        return;
    // A log that cannot be read (not a regular file, or far larger than its entries can make
    // it) starts anew, as a log whose lines cannot be read does.
    std::istringstream in(file.content);
    std::string line;
    size_t lines = file.Read() ? 0 : 1;
    while (std::getline(in, line)) {
        ++lines;
        EventLogEntry entry;
        if (ParseLine(line, &entry))
            m_eventLog.push_back(std::move(entry));
    }
    if (m_eventLog.size() <= kEventLogCapacity && lines == m_eventLog.size())
        return;
    // Trim to the capacity and drop unreadable lines by writing the log anew.
    if (m_eventLog.size() > kEventLogCapacity)
        m_eventLog.erase(m_eventLog.begin(), m_eventLog.end() - kEventLogCapacity);
    std::ofstream out(EventLogFile(), std::ios::trunc);
    for (const EventLogEntry& entry : m_eventLog)
        out << Line(entry) << '\n';
}

void IoManager::AppendEventLog(EventLogEntry entry) {
    std::lock_guard guard(m_eventLogLock);
    std::ofstream out(EventLogFile(), std::ios::app);
    out << Line(entry) << '\n';
    m_eventLog.push_back(std::move(entry));
}

std::vector<EventLogEntry> IoManager::EventLog() const {
    std::lock_guard guard(m_eventLogLock);
    return m_eventLog;
}

} // namespace vsp
