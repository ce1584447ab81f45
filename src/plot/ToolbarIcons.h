#pragma once

#include <QIcon>

// The pictures of the navigation toolbar's actions, drawn in dark strokes for a light toolbar.
enum class ToolbarIcon { Home, Back, Forward, Pan, Zoom, Subplots, Customize, Save };

QIcon toolbar_icon(ToolbarIcon which);
