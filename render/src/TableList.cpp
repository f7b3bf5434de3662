// The static table: display list 5, a stack of flat primitives seen from straight above.
// Each primitive lies a little above the one before it (the layer depth), so the depth test
// lets later ones cover earlier ones. Positions come from the engine's geometry where the
// engine has them (pockets, jaw points, the D, ball and pocket radii); the cushions, rails
// and edge lines are laid out for the 1086 x 603 table. The list uses the engine's y values
// unflipped: the layout is symmetric about the table's horizontal centre line.

#include "engine/TableEngine.h"
#include "render/TableRenderer.h"

#include <GL/gl.h>
#include <GL/glu.h>

namespace quellin {
namespace {

// The side of one baize tile in table pixels. Both the cloth tiling and the cushion strips step by
// it.
constexpr int kClothTile = 80;

// Engine units to table pixels. Integer division truncates, so fractions of a pixel are dropped.
int Px(int64_t engineUnits) {
    return int(engineUnits / kUnitsPerPixel);
}

void Colour(int r, int g, int b) {
    glColor4f(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
}
void Grey(float level) {
    glColor4f(level, level, level, 1.0f);
}

struct Point {
    int x, y;
};
struct Segment {
    Point a, b;
};

// Fillers closing the corner jaws: the first corner is the jaw point moved diagonally into
// the table, the third the jaw point itself.
constexpr int kCornerFillers[8][3][2] = {
    {{1010, 43}, {1031, 24}, {1000, 33}},    {{1043, 76}, {1062, 56}, {1054, 87}},
    {{1043, 526}, {1062, 546}, {1054, 515}}, {{1010, 559}, {1031, 578}, {1000, 570}},
    {{75, 43}, {54, 24}, {85, 33}},          {{42, 76}, {23, 56}, {31, 87}},
    {{75, 559}, {54, 578}, {85, 570}},       {{42, 526}, {23, 546}, {31, 515}},
};

// `upright` strips run along y (the side cushions); the others run along x.
struct Strip {
    int x0, y0, x1, y1;
    bool upright;
};
constexpr Strip kCushionStrips[] = {
    {81, 555, 508, 603, false}, {577, 555, 1004, 603, false}, {81, 0, 508, 48, false},
    {577, 0, 1004, 48, false},  {0, 83, 46, 519, true},       {1039, 83, 1086, 519, true},
};

// The corners may come in either order: the bottom rails give y0 = 603 and y1 = 573.
struct Box {
    int x0, y0, x1, y1;
};
constexpr Box kRails[] = {
    {0, 0, 543, 29}, {543, 0, 1086, 29}, {0, 603, 543, 573}, {543, 603, 1086, 573}};
// Corners are listed in the order SideRail pairs them with its texture coordinates.
constexpr int kSideRails[2][4][2] = {
    {{1059, 33}, {1086, 0}, {1086, 603}, {1059, 570}},
    {{27, 33}, {0, 0}, {0, 603}, {27, 570}},
};

constexpr Segment kRailEdges[] = {{{39, 29}, {1047, 29}},
                                  {{39, 573}, {1047, 573}},
                                  {{1059, 40}, {1059, 562}},
                                  {{27, 40}, {27, 562}}};
constexpr Segment kCushionNoses[] = {{{85, 47}, {504, 47}},   {{581, 47}, {1000, 47}},
                                     {{85, 555}, {504, 555}}, {{581, 555}, {1000, 555}},
                                     {{45, 87}, {45, 515}},   {{1039, 87}, {1039, 515}}};
constexpr Segment kCornerJawLines[] = {{{1010, 43}, {1030, 24}},   {{1044, 76}, {1063, 56}},
                                       {{1044, 526}, {1062, 545}}, {{1010, 559}, {1031, 578}},
                                       {{75, 43}, {55, 24}},       {{41, 76}, {22, 56}},
                                       {{75, 559}, {55, 578}},     {{41, 526}, {22, 546}}};

// Rim arcs per pocket in the engine's pocket order (start and sweep in degrees, GLU's
// convention): the inner two rings, then the outer two.
struct RimAngles {
    double innerStart, innerSweep, outerStart, outerSweep;
};
// Indexed by the pocket's position in the engine's pocket array.
constexpr RimAngles kRimAngles[kPocketCount] = {
    {79, 202, 79, 202},   // top middle
    {261, 198, 261, 198}, // bottom middle
    {298, 214, 294, 220}, // bottom right
    {29, 214, 27, 220},   // top right
    {116, 215, 114, 220}, // top left
    {208, 214, 205, 220}, // bottom left
};

// Jaw arcs in slot order 16 to 27.
constexpr double kJawArcs[12][2] = {{90, 90}, {180, 90}, {0, 90}, {270, 90}, {45, 45},  {180, 45},
                                    {90, 45}, {315, 45}, {0, 45}, {225, 45}, {135, 45}, {270, 45}};

constexpr int kJawGreen[3] = {23, 104, 46};
constexpr int kLineGreen[3] = {21, 92, 40};

} // namespace

// --- Primitives ---

void CTableRenderer::Rectangle(int x0, int y0, int x1, int y1, bool textured) {
    // White leaves the wood texture's own colours untinted. An untextured rectangle is filled in
    // the current colour instead.
    if (textured) {
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, m_Textures[kTexWood]);
    }
    glBegin(GL_POLYGON);
    glTexCoord2f(0, 0);
    glVertex3f(float(x0), float(y0), m_LayerDepth);
    glTexCoord2f(1, 0);
    glVertex3f(float(x1), float(y0), m_LayerDepth);
    glTexCoord2f(1, 1);
    glVertex3f(float(x1), float(y1), m_LayerDepth);
    glTexCoord2f(0, 1);
    glVertex3f(float(x0), float(y1), m_LayerDepth);
    glEnd();
    if (textured)
        glDisable(GL_TEXTURE_2D);
    // Each primitive raises the layer depth so that the next one lies above it.
    LayerStep();
}

void CTableRenderer::SideRail(const int corners[4][2]) {
    static constexpr float kTexCoords[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, m_Textures[kTexWood]);
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; ++i) {
        glTexCoord2f(kTexCoords[i][0], kTexCoords[i][1]);
        glVertex3f(float(corners[i][0]), float(corners[i][1]), m_LayerDepth);
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
    LayerStep();
}

void CTableRenderer::Line(int x0, int y0, int x1, int y1) {
    glBegin(GL_LINES);
    glVertex3f(float(x0), float(y0), m_LayerDepth);
    glVertex3f(float(x1), float(y1), m_LayerDepth);
    glEnd();
    LayerStep();
}

// Fifty slices give a smooth disc. Push and pop keep the translation out of later primitives.
void CTableRenderer::Disc(int cx, int cy, double radius) {
    glPushMatrix();
    glTranslatef(float(cx), float(cy), m_LayerDepth);
    gluDisk(m_pQuadric, 0.0, radius, 50, 1);
    glPopMatrix();
    LayerStep();
}

void CTableRenderer::Triangle(const int corners[3][2]) {
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 3; ++i)
        glVertex3f(float(corners[i][0]), float(corners[i][1]), m_LayerDepth);
    glEnd();
    LayerStep();
}

// Takes its depth from the caller and takes no layer step, so several arcs can share or interleave
// depths.
void CTableRenderer::RingArc(int cx, int cy, float depth, double inner, double outer, double start,
                             double sweep) {
    glPushMatrix();
    glTranslatef(float(cx), float(cy), depth);
    gluPartialDisk(m_pQuadric, inner, outer, 150, 1, start, sweep);
    glPopMatrix();
}

void CTableRenderer::ClothTiling() {
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, m_Textures[kTexBaize]);
    glBegin(GL_QUADS);
    // Starts run one tile past each side: for width 1086, the columns start at 0, 80, … 1120. The
    // last tiles reach beyond the table's edge, which leaves no uncovered strip.
    for (int x = 0; x < m_Width + kClothTile; x += kClothTile) {
        for (int y = 0; y < m_Height + kClothTile; y += kClothTile) {
            const float x0 = float(x), y0 = float(y);
            const float x1 = float(x + kClothTile), y1 = float(y + kClothTile);
            glTexCoord2f(0, 0);
            glVertex3f(x0, y0, m_LayerDepth);
            glTexCoord2f(1, 0);
            glVertex3f(x1, y0, m_LayerDepth);
            glTexCoord2f(1, 1);
            glVertex3f(x1, y1, m_LayerDepth);
            glTexCoord2f(0, 1);
            glVertex3f(x0, y1, m_LayerDepth);
        }
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
    LayerStep();
}

// Baize tiles along a cushion; the last tile is laid back from the far end so that the strip
// ends exactly there.
void CTableRenderer::CushionStrip(int x0, int y0, int x1, int y1, bool upright) {
    // The grey tints the baize, so cushions come out a little darker than the bed.
    Grey(230 / 255.0f);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, m_Textures[kTexBaize]);
    glBegin(GL_QUADS);
    const int from = upright ? y0 : x0;
    const int to = upright ? y1 : x1;
    for (int start = from;; start += kClothTile) {
        // For the strip 81 to 508, the tiles start at 81, 161, 241, 321 and 401, then a last one
        // at 428. The last tile overlaps the one before it rather than stopping short. A strip
        // shorter than one tile gets a single tile that starts before `from`.
        const bool last = start + kClothTile >= to;
        const int a = last ? to - kClothTile : start;
        const int b = a + kClothTile;
        if (upright) {
            glTexCoord2f(0, 0);
            glVertex3f(float(x0), float(a), m_LayerDepth);
            // Across the strip only half the texture is used (0 to 0.5), in s for upright strips
            // and in t for flat ones.
            glTexCoord2f(0.5f, 0);
            glVertex3f(float(x1), float(a), m_LayerDepth);
            glTexCoord2f(0.5f, 1);
            glVertex3f(float(x1), float(b), m_LayerDepth);
            glTexCoord2f(0, 1);
            glVertex3f(float(x0), float(b), m_LayerDepth);
        } else {
            glTexCoord2f(0, 0);
            glVertex3f(float(a), float(y0), m_LayerDepth);
            glTexCoord2f(1, 0);
            glVertex3f(float(b), float(y0), m_LayerDepth);
            glTexCoord2f(1, 0.5f);
            glVertex3f(float(b), float(y1), m_LayerDepth);
            glTexCoord2f(0, 0.5f);
            glVertex3f(float(a), float(y1), m_LayerDepth);
        }
        if (last)
            break;
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
    LayerStep();
}

// --- The table list ---

void CTableRenderer::BuildTableList() {
    // Without a ready renderer no list is compiled.
    if (!IsReady())
        return;
    // The draw order below is the stacking order. Each step lies above the ones before it, so
    // moving a call changes what covers what.
    glNewList(ListName(kTableList), GL_COMPILE);
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glDisable(GL_CULL_FACE); // left on by the ball lists
    DrawTableBed();
    DrawD();
    DrawPocketShadows();
    DrawJaws();
    DrawCushionsAndRails();
    DrawPocketRims();
    DrawEdgeLines();
    DrawJawArcs();
    DrawSpotsAndHoles();
    glEndList();
}

void CTableRenderer::DrawTableBed() {
    // The plain green rectangle lies under the cloth tiles.
    Colour(36, 129, 77);
    Rectangle(0, 0, m_Width, m_Height, false);
    ClothTiling();
}

void CTableRenderer::DrawD() {
    const int cx = Px(m_Engine.baulkX);
    const int cy = Px(m_Engine.dCentreY);
    const double r = Px(m_Engine.dRadius);
    // Three half rings on the baulk side, darkest on top, without a layer step.
    Grey(0.19607843f);
    // GLU angles start at +y: 360 with a sweep of 180 draws one half ring. The lower rings are
    // wider on both edges, so they show as borders around the top ring.
    RingArc(cx, cy, m_LayerDepth, r - 0.7, r, 360.0, 180.0);
    Grey(0.3f);
    RingArc(cx, cy, m_LayerDepth - 0.01f, r - 1.0, r + 0.15, 360.0, 180.0);
    Grey(0.35f);
    RingArc(cx, cy, m_LayerDepth - 0.02f, r - 1.1, r + 0.2, 360.0, 180.0);
    Colour(50, 50, 50);
    // The baulk line runs the table's full height through the D's centre. It lies at the same
    // depth as the top ring, because RingArc took no layer step.
    Line(cx, 0, cx, m_Height);
}

void CTableRenderer::DrawPocketShadows() {
    const int pocketR = Px(m_Engine.pocketRadius);
    // Eight passes, each drawing every pocket in one shade before the next shade begins. Pass k
    // draws radius pocketR + 7 − k in a darker green: k = 0 gives (28, 122, 54), k = 7 gives (6,
    // 28, 12). Smaller, darker discs land on top.
    for (int k = 0; k < 8; ++k) {
        for (const Pocket& pocket : m_Engine.pockets) {
            Colour((2800 - 308 * k) / 100, (12200 - 1342 * k) / 100, (5400 - 594 * k) / 100);
            Disc(Px(pocket.x), Px(pocket.y), double(pocketR + (7 - k)));
        }
    }
}

void CTableRenderer::DrawJaws() {
    const double ballR = Px(m_Engine.ballRadius);
    Colour(kJawGreen[0], kJawGreen[1], kJawGreen[2]);
    // The engine's ball slots from kFirstJawSlot on hold jaw points. Each gets a disc of ball
    // radius.
    for (int slot = kFirstJawSlot; slot < kObjectSlots; ++slot)
        Disc(Px(m_Engine.balls[slot].x), Px(m_Engine.balls[slot].y), ballR);
    for (const auto& filler : kCornerFillers)
        Triangle(filler);
}

void CTableRenderer::DrawCushionsAndRails() {
    // Cushions go down before the rails, so the rails cover where the two meet.
    for (const Strip& strip : kCushionStrips)
        CushionStrip(strip.x0, strip.y0, strip.x1, strip.y1, strip.upright);
    for (const Box& rail : kRails)
        Rectangle(rail.x0, rail.y0, rail.x1, rail.y1, true);
    for (const auto& rail : kSideRails)
        SideRail(rail);
}

void CTableRenderer::DrawPocketRims() {
    for (int p = 0; p < kPocketCount; ++p) {
        const int cx = Px(m_Engine.pockets[p].x);
        const int cy = Px(m_Engine.pockets[p].y);
        const RimAngles& a = kRimAngles[p];
        // Depths +3.0 to +3.2 lift the rims above the layers around them. The inner ring (23 to
        // 26) and the lighter outer ring (26 to 28) share +3.1 without overlapping. The narrow
        // lighter rings lie above the wider ones they sit in.
        Grey(0.25f);
        RingArc(cx, cy, m_LayerDepth + 3.1f, 23, 26, a.innerStart, a.innerSweep);
        Grey(0.32f);
        RingArc(cx, cy, m_LayerDepth + 3.2f, 23, 24, a.innerStart, a.innerSweep);
        Grey(0.15f);
        RingArc(cx, cy, m_LayerDepth + 3.0f, 26, 30, a.outerStart, a.outerSweep);
        Grey(0.2f);
        RingArc(cx, cy, m_LayerDepth + 3.1f, 26, 28, a.outerStart, a.outerSweep);
    }
}

void CTableRenderer::DrawEdgeLines() {
    // Rail edges get a darker green than the cushion noses drawn next.
    Colour(0, 70, 27);
    for (const Segment& s : kRailEdges)
        Line(s.a.x, s.a.y, s.b.x, s.b.y);
    Colour(kLineGreen[0], kLineGreen[1], kLineGreen[2]);
    for (const Segment& s : kCushionNoses)
        Line(s.a.x, s.a.y, s.b.x, s.b.y);
}

void CTableRenderer::DrawJawArcs() {
    Colour(kLineGreen[0], kLineGreen[1], kLineGreen[2]);
    for (int slot = kFirstJawSlot; slot < kObjectSlots; ++slot) {
        // The arc's entry is found by the slot's offset from kFirstJawSlot. Each is a ring 14 to
        // 15 pixels from the jaw point, at +2.0.
        const double* arc = kJawArcs[slot - kFirstJawSlot];
        RingArc(Px(m_Engine.balls[slot].x), Px(m_Engine.balls[slot].y), m_LayerDepth + 2.0f, 14, 15,
                arc[0], arc[1]);
    }
    for (const Segment& s : kCornerJawLines)
        Line(s.a.x, s.a.y, s.b.x, s.b.y);
}

void CTableRenderer::DrawSpotsAndHoles() {
    // The baulk spot and the black's spot of the rack.
    const int64_t rackSpotX =
        (m_Engine.tableWidth - 2 * m_Engine.cushionInsetX) / 4 + m_Engine.cushionInsetX;
    const Point spots[2] = {{Px(m_Engine.baulkX), Px(m_Engine.dCentreY)},
                            {Px(rackSpotX), Px(m_Engine.dCentreY)}};
    for (const Point& spot : spots) {
        Colour(20, 20, 20);
        // A dark disc of radius 4 with a light radius-1 centre drawn above it.
        Disc(spot.x, spot.y, 4.0);
        Colour(140, 140, 140);
        Disc(spot.x, spot.y, 1.0);
    }
    Colour(20, 20, 20);
    // The pocket holes come last: near-black discs of the full pocket radius over the shadow
    // rings.
    for (const Pocket& pocket : m_Engine.pockets)
        Disc(Px(pocket.x), Px(pocket.y), double(Px(m_Engine.pocketRadius)));
}

} // namespace quellin
