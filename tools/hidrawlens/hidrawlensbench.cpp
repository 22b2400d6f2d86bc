/*
 * Keeps the lenses and one testbed per lens, matched by index; the first testbed makes the
 * umockdev testbed, and every later one is built with it as its first and adds its node there.
 * Testbeds get no Qt parent, so the destructor frees them itself.
 */
#include "hidrawlensbench.h"

#include "hidrawlenstestbed.h"
#include "tools/lenssim/lenssimulator.h"

HidrawLensBench::HidrawLensBench(QObject *parent)
    : QObject(parent)
{
}

HidrawLensBench::~HidrawLensBench()
{
    // Every other node lives in the first lens's testbed: that one goes last.
    for (int i = m_testbeds.size() - 1; i >= 0; --i)
        delete m_testbeds.at(i);
    qDeleteAll(m_lenses);
}

LensSimulator *HidrawLensBench::addLens(bool plugged)
{
    auto *lens = new LensSimulator;
    if (!plugged)
        lens->unplug();
    auto *testbed = new HidrawLensTestbed(lens, m_testbeds.isEmpty() ? nullptr : m_testbeds.first());
    m_lenses.append(lens);
    m_testbeds.append(testbed);
    if (m_started)
        testbed->start();
    return lens;
}

bool HidrawLensBench::start(QString *error)
{
    if (m_started)
        return true;
    // A bench started with no lens gets an unplugged one, so that the testbed behind environment()
    // exists.
    if (m_testbeds.isEmpty())
        addLens(false);
    for (HidrawLensTestbed *testbed : qAsConst(m_testbeds)) {
        if (!testbed->start(error))
            return false;
    }
    m_started = true;
    return true;
}

QProcessEnvironment HidrawLensBench::environment(const QProcessEnvironment &base) const
{
    return m_testbeds.isEmpty() ? base : m_testbeds.first()->environment(base);
}
