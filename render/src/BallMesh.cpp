#include "BallMesh.h"

#include <algorithm>
#include <cmath>

namespace quellin {
namespace {

constexpr double kRadPerDeg = 0.01745329252;
constexpr double kDegPerRad = 57.2957795129;
constexpr double kHalfPi = 1.570796326795;
constexpr double kInvPi = 0.3183098861827778;
constexpr int kSlices = 64;
constexpr int kStacks = 32;
constexpr double kStepDeg = 5.625;

// Twice the signed area, in square window pixels, below which a triangle is left to OpenGL:
// far beyond the rounding of window coordinates, far below any triangle that covers a pixel.
constexpr double kEdgeOnArea = 0.01;
// How near a pixel centre may come to a triangle, in window pixels, before the triangle is
// left to OpenGL: well beyond its sub-pixel snapping (1/256) and the rounding of the
// transforms in single precision.
constexpr double kSampleMargin = 0.05;
// Triangles whose bounds span more pixel centres than this are drawn without a closer look.
constexpr int kMostSamplesChecked = 16;

struct Vec3 {
    double x, y, z;
};
Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 Position(const SphereCorner& c) {
    return {c.x, c.y, c.z};
}

// Unit normal, or for a degenerate triangle near a pole the tiny vector blown up instead.
Vec3 FaceNormal(Vec3 n) {
    const double len2 = n.x * n.x + n.y * n.y + n.z * n.z;
    if (len2 > 1e-8) {
        const double len = std::sqrt(len2);
        return {n.x / len, n.y / len, n.z / len};
    }
    return {n.x * 1e8, n.y * 1e8, n.z * 1e8};
}

SphereCorner PointOnSphere(double r, double theta, double phi) {
    return {r * std::cos(phi) * std::cos(theta), r * std::sin(phi),
            r * std::cos(phi) * std::sin(theta), (180.0 - theta * kDegPerRad) / 360.0,
            (phi + kHalfPi) * kInvPi};
}

SphereTriangle MakeTriangle(const SphereCorner& a, const SphereCorner& b, const SphereCorner& c,
                            Vec3 normal) {
    return {{a, b, c}, {normal.x, normal.y, normal.z}};
}

} // namespace

std::vector<SphereTriangle> SphereTriangles(double r) {
    std::vector<SphereTriangle> triangles;
    triangles.reserve(BallMesh::kTriangles);
    for (int i = 0; i < kSlices; ++i) {
        const double theta0 = i * kStepDeg * kRadPerDeg, theta1 = (i + 1) * kStepDeg * kRadPerDeg;
        for (int j = 0; j < kStacks; ++j) {
            const double phi0 = (j * kStepDeg - 90.0) * kRadPerDeg;
            const double phi1 = ((j + 1) * kStepDeg - 90.0) * kRadPerDeg;
            const SphereCorner a = PointOnSphere(r, theta0, phi0);
            const SphereCorner b = PointOnSphere(r, theta0, phi1);
            const SphereCorner c = PointOnSphere(r, theta1, phi1);
            const SphereCorner d = PointOnSphere(r, theta1, phi0);
            const Vec3 pa = Position(a), pb = Position(b), pc = Position(c), pd = Position(d);
            triangles.push_back(MakeTriangle(a, b, c, FaceNormal(Cross(pc - pa, pc - pb))));
            triangles.push_back(MakeTriangle(a, c, d, FaceNormal(Cross(pd - pa, pd - pc))));
        }
    }
    return triangles;
}

void BallMesh::Build(double radius) {
    m_Grid.clear();
    for (int i = 0; i <= kSlices; ++i) {
        for (int j = 0; j <= kStacks; ++j) {
            const SphereCorner p = PointOnSphere(radius, i * kStepDeg * kRadPerDeg,
                                                 (j * kStepDeg - 90.0) * kRadPerDeg);
            m_Grid.insert(m_Grid.end(), {float(p.x), float(p.y), float(p.z)});
        }
    }
    // The corners of each step's two triangles, in the order SphereTriangles gives them.
    m_GridOfVertex.clear();
    const auto point = [](int i, int j) { return uint16_t(i * (kStacks + 1) + j); };
    for (int i = 0; i < kSlices; ++i) {
        for (int j = 0; j < kStacks; ++j) {
            const uint16_t a = point(i, j), b = point(i, j + 1), c = point(i + 1, j + 1),
                           d = point(i + 1, j);
            m_GridOfVertex.insert(m_GridOfVertex.end(), {a, b, c, a, c, d});
        }
    }
    m_TurnedX.assign(m_Grid.size() / 3, 0.0);
    m_TurnedY.assign(m_Grid.size() / 3, 0.0);
    m_Vertices.clear();
    m_Vertices.reserve(std::size_t(kTriangles) * 3);
    for (const SphereTriangle& triangle : SphereTriangles(radius)) {
        for (const SphereCorner& c : triangle.corners) {
            m_Vertices.push_back(
                {{float(c.x), float(c.y), float(c.z)},
                 {float(triangle.normal[0]), float(triangle.normal[1]), float(triangle.normal[2])},
                 {float(c.s), float(c.t)}});
        }
    }
}

namespace {

// Whether a pixel centre lies inside the counter-clockwise triangle (x, y) or within
// kSampleMargin of it.
bool MayCoverSample(const double x[3], const double y[3]) {
    const double left = std::min({x[0], x[1], x[2]}) - kSampleMargin;
    const double right = std::max({x[0], x[1], x[2]}) + kSampleMargin;
    const double bottom = std::min({y[0], y[1], y[2]}) - kSampleMargin;
    const double top = std::max({y[0], y[1], y[2]}) + kSampleMargin;
    // Pixel centres lie at whole numbers plus one half.
    const double i0 = std::ceil(left - 0.5), i1 = std::floor(right - 0.5);
    const double j0 = std::ceil(bottom - 0.5), j1 = std::floor(top - 0.5);
    if (i0 > i1 || j0 > j1)
        return false;
    if ((i1 - i0 + 1) * (j1 - j0 + 1) > kMostSamplesChecked)
        return true;
    double ex[3], ey[3], reach[3];
    for (int k = 0; k < 3; ++k) {
        const int next = (k + 1) % 3;
        ex[k] = x[next] - x[k];
        ey[k] = y[next] - y[k];
        reach[k] = -kSampleMargin * std::sqrt(ex[k] * ex[k] + ey[k] * ey[k]);
    }
    for (double j = j0; j <= j1; ++j) {
        for (double i = i0; i <= i1; ++i) {
            const double px = i + 0.5, py = j + 0.5;
            bool inside = true;
            for (int k = 0; k < 3 && inside; ++k)
                inside = ex[k] * (py - y[k]) - ey[k] * (px - x[k]) >= reach[k];
            if (inside)
                return true;
        }
    }
    return false;
}

} // namespace

void BallMesh::TrianglesToDraw(const float orientation[16], const Placement& at,
                               std::vector<uint16_t>& out) const {
    out.clear();
    // The rows of the rotation that give the window's x and y.
    const double xx = orientation[0], xy = orientation[4], xz = orientation[8];
    const double yx = orientation[1], yy = orientation[5], yz = orientation[9];
    for (std::size_t g = 0; g < m_TurnedX.size(); ++g) {
        const float* p = &m_Grid[3 * g];
        m_TurnedX[g] = (at.x + xx * p[0] + xy * p[1] + xz * p[2]) * at.scaleX;
        m_TurnedY[g] = (at.y + yx * p[0] + yy * p[1] + yz * p[2]) * at.scaleY;
    }
    double wx[3], wy[3];
    for (std::size_t first = 0; first + 2 < m_GridOfVertex.size(); first += 3) {
        for (int k = 0; k < 3; ++k) {
            const uint16_t g = m_GridOfVertex[first + std::size_t(k)];
            wx[k] = m_TurnedX[g];
            wy[k] = m_TurnedY[g];
        }
        // Counter-clockwise on screen is the front.
        const double area = (wx[1] - wx[0]) * (wy[2] - wy[0]) - (wx[2] - wx[0]) * (wy[1] - wy[0]);
        if (area < -kEdgeOnArea)
            continue;
        if (area > kEdgeOnArea && !MayCoverSample(wx, wy))
            continue;
        for (int k = 0; k < 3; ++k)
            out.push_back(uint16_t(first + std::size_t(k)));
    }
}

} // namespace quellin
