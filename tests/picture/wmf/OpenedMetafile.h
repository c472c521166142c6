#pragma once

#include "WmfBytes.h"

#include "picture/wmf/WmfPicture.h"

#include <QtTest>

#include <memory>

// 1000 units to the inch: 96 pixels a thousand units at 100 %.
inline WmfBytes square1000()
{
    return std::move(WmfBytes().placeable(0, 0, 1000, 1000, 1000));
}

// The metafile in `bytes`, opened; null (with a warning naming the error) when it does not open.
inline std::shared_ptr<picture::Source> opened(const QByteArray &bytes)
{
    Result<std::shared_ptr<picture::Source>> source = picture::wmf::open(bytes);
    if (!source.ok()) {
        qWarning("open failed with %d", int(source.error()));
        return nullptr;
    }
    return source.value();
}
