#pragma once

#include "sample/sample.h"

#include <QIcon>
#include <QImage>
#include <QString>

// What a digit's log line shows once its 16 x 16 image is saved.

// The grid as the saved image shows it, one pixel a cell: ink black, the rest pure white.
QImage gridPicture(const digitprep::Grid &grid);

// The saved image itself, 16 x 16 pixels, its cells kept sharp at whole device-pixel ratios and
// left untinted when its line is selected.
QIcon digitIcon(const digitprep::Grid &grid);

// Rich text: the image enlarged eight times with sharp cell edges, and the crop size it came from.
QString digitToolTip(const digitprep::Grid &grid, const digitprep::CropSize &crop);

// The picture in words, for a screen reader: "16 x 16 picture: 87 of 256 cells ink, from a crop
// of nw=9, nh=23".
QString digitPictureText(const digitprep::Grid &grid, const digitprep::CropSize &crop);
