#pragma once
#include <QTest>

// Checks inside a test's helper. QVERIFY and QSKIP end only the function they stand in, so a
// helper that checks answers whether it got through, and its caller stops when it did not:
//
//   bool showHome() { ...; KIV_CHECK(QTest::qWaitForWindowExposed(window)); return true; }
//   QVERIFY(showHome());           // a helper that can fail
//   if (!startDrive()) return;     // a helper that can skip (a failed QVERIFY would follow the skip)
#define KIV_CHECK(statement)                                                                                 \
    do {                                                                                                     \
        if (!QTest::qVerify(static_cast<bool>(statement), #statement, "", __FILE__, __LINE__))             \
            return false;                                                                                    \
    } while (false)

#define KIV_CHECK2(statement, description)                                                                   \
    do {                                                                                                     \
        if (!QTest::qVerify(static_cast<bool>(statement), #statement, (description), __FILE__, __LINE__))  \
            return false;                                                                                    \
    } while (false)

// Waits up to `timeoutMs` for `expr` to hold, as QTRY_VERIFY_WITH_TIMEOUT does.
#define KIV_TRY_CHECK(expr, timeoutMs) KIV_CHECK2(QTest::qWaitFor([&] { return static_cast<bool>(expr); }, (timeoutMs)), #expr)

#define KIV_SKIP(message)                                                                                    \
    do {                                                                                                     \
        QTest::qSkip((message), __FILE__, __LINE__);                                                         \
        return false;                                                                                        \
    } while (false)
