#include "app/geometry.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace ovz::geometry {
namespace {

// Rounds and clamps to the signed 32-bit range; `nan_value` stands in for NaN.
int to_int(double v, int nan_value)
{
    if (std::isnan(v)) return nan_value;
    double r = std::round(v);
    if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(r);
}

// origin + round(offset), clamped as a whole: clamping the offset first would leave a huge offset
// short of the range by the origin. A NaN offset stays at the origin.
int offset_from(int origin, double offset)
{
    if (std::isnan(offset)) return origin;
    return to_int(origin + std::round(offset), origin);
}

} // namespace

Rect video_host_rect(const Rect& client, const VideoRect& r)
{
    double W = client.width, H = client.height;
    Rect out;
    out.x = offset_from(client.x, r.fx * W);
    out.y = offset_from(client.y, r.fy * H);
    out.width = std::max(to_int(r.fw * W, 0), 1);
    out.height = std::max(to_int(r.fh * H, 0), 1);
    return out;
}

Rect controls_bar_rect(const Rect& client, const VideoRect& r, const PictureMargins& m, double scale)
{
    double W = client.width, H = client.height;
    double vx = client.x + r.fx * W;
    double vy = client.y + r.fy * H;
    double vw = r.fw * W;
    double vh = r.fh * H;
    double picture_bottom = vy + vh - vh * m.bottom;
    double picture_top = vy + vh * m.top;
    double bar_height = std::min(104.0 * std::max(scale, 0.5), std::max(picture_bottom - picture_top, 1.0));
    Rect out;
    out.x = to_int(vx + vw * m.left, client.x);
    out.y = to_int(picture_bottom - bar_height, client.y);
    out.width = std::max(to_int(std::max(vw * (1 - m.left - m.right), 1.0), 0), 1);
    out.height = std::max(to_int(bar_height, 0), 1);
    return out;
}

double osd_zoom(int width, double scale)
{
    return std::max(width / std::max(scale, 0.5) / 1920.0, 0.25);
}

double main_zoom(int width, double scale)
{
    if (!(scale > 0)) scale = 1.0;
    return std::max(width / scale / 1920.0, 0.5);
}

} // namespace ovz::geometry
