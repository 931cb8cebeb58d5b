/*
 * Swaps the global BuildSettings hosts for this server's address and puts them back on
 * destruction.
 */
#include "support/fake_backend.h"

#include <build_settings_values.h>

#include <QTest>

FakeBackend::~FakeBackend()
{
    if (m_savedHosts) {
        BuildSettings::current().apiHost = m_savedHosts->first;
        BuildSettings::current().legacyApiHost = m_savedHosts->second;
    }
}

void FakeBackend::useAsApiHosts()
{
    // Only the first call saves; a second would store this server's own address as the one to
    // restore.
    if (!m_savedHosts)
        m_savedHosts = std::pair{BuildSettings::current().apiHost, BuildSettings::current().legacyApiHost};
    BuildSettings::current().apiHost = baseUrl();
    BuildSettings::current().legacyApiHost = baseUrl();
}

bool FakeBackend::waitForRequests(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return requests().size() >= count; }, timeoutMs);
}
