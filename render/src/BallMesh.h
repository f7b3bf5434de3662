#pragma once
// The ball sphere as one shared mesh: the same triangles, in the same order and with the same
// values, as the ball display lists are compiled from, so that either draws the same pixels.

#include <cstdint>
#include <vector>

namespace quellin {

// One corner of a sphere triangle, in the precision the sphere is made in.
struct SphereCorner {
    double x, y, z;
    double s, t;
};

struct SphereTriangle {
    SphereCorner corners[3];
    double normal[3]; // the face normal, shared by the three corners
};

// The sphere of radius r as independent triangles facing outwards: 64 longitude steps by 32
// latitude steps of 5.625 degrees, two triangles per step.
std::vector<SphereTriangle> SphereTriangles(double r);

struct BallVertex {
    float pos[3];
    float normal[3];
    float tex[2];
};

class BallMesh {
public:
    static constexpr int kTriangles = 64 * 32 * 2;

    // The sphere's corners as OpenGL takes them from glVertex3d and friends: as floats.
    void Build(double radius);
    const std::vector<BallVertex>& Vertices() const { return m_Vertices; }

    // Where a ball is drawn: its centre in window pixels (OpenGL's, y up) and the window pixels
    // per table pixel along x and y (the viewport over the orthographic projection).
    struct Placement {
        double x, y;
        double scaleX, scaleY;
    };

    // The indices of the triangles that can put a pixel on screen once the ball is turned by
    // the column-major matrix `orientation` (only its rotation matters under the orthographic
    // projection) and placed at `at`. Left out are only the triangles plainly turned away
    // and those facing the viewer that plainly cover no pixel centre (most of a ball's
    // triangles are smaller than a pixel); everything near either edge is left to OpenGL, so
    // the pixels are those of the whole mesh.
    void TrianglesToDraw(const float orientation[16], const Placement& at,
                         std::vector<uint16_t>& out) const;

private:
    std::vector<BallVertex> m_Vertices;
    // The sphere's grid of 65 x 33 points, and for each vertex the grid point it sits on:
    // a ball's points are turned once, not once for each of the six triangles at a point.
    std::vector<float> m_Grid; // x, y, z of each point
    std::vector<uint16_t> m_GridOfVertex;
    mutable std::vector<double> m_TurnedX, m_TurnedY;
};

} // namespace quellin
