/*
 * Captures a widget's pixels either from its window's backing store or by rendering it anew.
 */
#include "ScreenPixels.h"

#include <QBackingStore>
#include <QPixmap>
#include <QWidget>

QImage PaintedForScreen(const QWidget& control)
{
    const QWidget* window = control.window();
    QBackingStore* store = window->backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    // The cast below is valid only for a QImage, so other paint devices give a null image.
    if (!device || device->devType() != QInternal::Image)
        return {};
    const auto* painted = static_cast<const QImage*>(device);
    const QRect place(control.mapTo(window, QPoint()), control.size());
    return painted->copy(place).convertToFormat(QImage::Format_RGB32);
}

QImage RenderedNow(QWidget& control)
{
    return control.grab().toImage().convertToFormat(QImage::Format_RGB32);
}
