#include "TalvoTerminal/TerminalStart.h"

#include <utility>

TerminalStart::TerminalStart(TerminalScheduler& scheduler, int rows, int columns, const TerminalColors& colors)
    : m_scheduler(scheduler)
    , m_core(std::make_unique<SharedTerminalCore>(rows, columns))
    , m_parsedInto(m_core.get())
    , m_registration(scheduler.add(*this))
    , m_colors(colors)
{
    const TerminalCoreLock core = m_core->lock();
    // Only parse threads feed the model before a view takes it over.
    core->setSink([this](const char* bytes, std::size_t length) {
        std::lock_guard lock(m_repliesMutex);
        m_replies.append(bytes, length);
    });
    colors.applyTo(*core);
}

TerminalStart::~TerminalStart()
{
    if (m_registration)
        m_scheduler.remove(*m_registration);
}

bool TerminalStart::start(const PtyProcess::Launch& launch)
{
    m_process = std::make_unique<PtyProcess>();
    QObject::connect(m_process.get(), &PtyProcess::exited, m_process.get(), [this](std::optional<int> status) {
        m_exitStatus = status;
        m_scheduler.drainAfterExit(*m_registration);
    });
    const auto [rows, columns] = [&] {
        const TerminalCoreLock core = m_core->lock();
        return std::pair(core->rows(), core->columns());
    }();
    if (!m_process->start(launch, rows, columns)) {
        m_errorText = m_process->errorText();
        return false;
    }
    m_scheduler.startReading(*m_registration, m_process->readingDescriptor());
    return true;
}

bool TerminalStart::parse(std::string_view output)
{
    m_parsedInto->lock()->feed(output);
    std::lock_guard lock(m_repliesMutex);
    return !m_replies.empty();
}

void TerminalStart::parsed()
{
    m_scheduler.clearAnnouncement(*m_registration);
    std::string replies;
    {
        std::lock_guard lock(m_repliesMutex);
        replies.swap(m_replies);
    }
    if (m_process && !replies.empty())
        m_process->write(replies);
}
