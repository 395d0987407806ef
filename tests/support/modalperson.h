#pragma once

#include <QApplication>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace velmora::testing {

// Plays the person at the screen while the code under test sits in a modal exec: each step waits until a
// visible modal window of its type is the active one, then acts on it (clicks, types). Steps run in order, each
// on the next window that comes up. Nothing sleeps: a zero timer looks again each time the modal loop turns.
// When a step waits too long, the test fails and every modal window from then on is rejected, so the code under
// test goes on and the test ends. Steps left over at the end fail the test too.
//
//     ModalPerson person;
//     person.then<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Retry)->click(); });
//     dialogs.messageBox(box);
class ModalPerson
{
public:
    ModalPerson()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start(0);
    }
    ~ModalPerson()
    {
        m_timer.stop();
        for (const Step& step : m_steps)
            ADD_FAILURE() << "no " << step.what.toStdString() << " came up for this step";
    }
    ModalPerson(const ModalPerson&) = delete;
    ModalPerson& operator=(const ModalPerson&) = delete;

    template <class Window, class Act> ModalPerson& then(Act act)
    {
        Step step;
        step.what = QString::fromLatin1(Window::staticMetaObject.className());
        step.fits = [](QWidget* window) { return qobject_cast<Window*>(window) != nullptr; };
        step.act = [act](QWidget* window) { act(qobject_cast<Window*>(window)); };
        m_steps.append(std::move(step));
        return *this;
    }

    bool done() const { return m_steps.isEmpty(); }

private:
    struct Step
    {
        QString what;
        std::function<bool(QWidget*)> fits;
        std::function<void(QWidget*)> act;
    };

    // About a second of turns of a modal loop; a window that is coming shows up within a few.
    static constexpr int Patience = 20000;

    void look()
    {
        QWidget* window = QApplication::activeModalWidget();
        if (m_gaveUp) {
            if (auto* dialog = qobject_cast<QDialog*>(window))
                dialog->reject();
            return;
        }
        if (m_steps.isEmpty() || m_acting)
            return;
        if (window && window->isVisible() && m_steps.first().fits(window)) {
            m_idle = 0;
            // Acting from a timer of its own, so that a window the act opens still gets looked at: Qt does not
            // fire a timer again while its own timeout is running.
            m_acting = true;
            QTimer::singleShot(0, &m_timer, [this, act = m_steps.takeFirst().act, target = QPointer<QWidget>(window)] {
                if (target)
                    act(target);
                m_acting = false;
            });
            return;
        }
        if (++m_idle > Patience) {
            ADD_FAILURE() << "waited in vain for a " << m_steps.first().what.toStdString() << "; "
                          << (window ? window->metaObject()->className() : "no modal window") << " is up";
            m_steps.clear();
            m_gaveUp = true;
        }
    }

    QTimer m_timer;
    QList<Step> m_steps;
    int m_idle = 0;
    bool m_gaveUp = false;
    bool m_acting = false;
};

} // namespace velmora::testing
