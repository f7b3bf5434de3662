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

    // The indices of the triangles that may face the viewer once the ball is turned by the
    // column-major matrix `orientation` (only its rotation matters under the orthographic
    // projection). Only triangles plainly turned away are left out; the rest, edge-on ones
    // included, are left to OpenGL's own culling, so the pixels are those of the whole mesh.
    void FacingTriangles(const float orientation[16], std::vector<uint16_t>& out) const;

private:
    std::vector<BallVertex> m_Vertices;
};

} // namespace quellin
