/*
 * Controls what assistive technology is told about a widget. The two setters at the end only leave
 * a mark on the widget, as a dynamic property; a factory registered with Qt reads the marks when
 * an accessible interface is asked for and picks the class to answer with. Qt keeps the interface
 * it got for an object, so a mark has to be set before the first such query.
 */
#include "window/toolkit/internal/Accessible.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>

#include <mutex>

namespace toolkit {

namespace {

constexpr const char *roleProperty = "toolkitAccessibleRole";
constexpr const char *namedProperty = "toolkitNamedByAccessibleName";

class NamedComboBox : public QAccessibleWidget
{
public:
    explicit NamedComboBox(QComboBox *box) : QAccessibleWidget(box, QAccessible::ComboBox) { }

    QString text(QAccessible::Text kind) const override
    {
        const QComboBox *combo = box();
        // The value is the current entry's text in any case; the name is that text only while no
        // accessible name is set, otherwise the base class supplies it.
        if (combo
            && (kind == QAccessible::Value
                || (kind == QAccessible::Name && combo->accessibleName().isEmpty())))
            return combo->currentText();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = box() && box()->view()->isVisible();
        return state;
    }

    // The list it opens, as Qt's own combo box offers it.
    int childCount() const override { return box() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 && box() ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Mirrors child(): the view has index 0, and anything else, null included, gives -1.
        return child && box() && child->object() == box()->view() ? 0 : -1;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString &action) override
    {
        if (box() && (action == showMenuAction() || action == pressAction()))
            box()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    // Nothing once the box is being destroyed: ~QWidget still reports the focus it loses, when
    // the object is no combo box any more.
    QComboBox *box() const { return qobject_cast<QComboBox *>(widget()); }
};

QAccessibleInterface *toolkitInterface(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    // Checked before the role, so a box with both marks gets NamedComboBox; one without this mark
    // goes on to the role check.
    if (auto *box = qobject_cast<QComboBox *>(object);
        box && object->property(namedProperty).toBool())
        return new NamedComboBox(box);
    const QVariant role = object->property(roleProperty);
    // A property that was never set reads as an invalid QVariant, which keeps "no role" apart from
    // a role whose number is 0.
    if (role.isValid())
        return new QAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
    return nullptr; // Qt's own interface for its class
}

void installFactory()
{
    static std::once_flag installed;
    // Both setters pass through here, so the factory is in place as soon as the first widget is
    // marked.
    std::call_once(installed, [] { QAccessible::installFactory(toolkitInterface); });
}

} // namespace

void setAccessibleRole(QWidget &widget, QAccessible::Role role)
{
    installFactory();
    widget.setProperty(roleProperty, static_cast<int>(role));
}

void nameByAccessibleName(QComboBox &box)
{
    installFactory();
    box.setProperty(namedProperty, true);
}

} // namespace toolkit
