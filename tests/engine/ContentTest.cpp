// Content files read through the reflection tables: every kind of designer field, and the
// errors that stop a load, each naming the file, the entity path and the field.
#include <map>

#include "EngineTest.h"
#include "platform/engine/Behaviour.h"
#include "platform/engine/ContentLibrary.h"
#include "platform/engine/EntityBuilder.h"

namespace sk {

// The gap between Pistol (1) and Shotgun (5) is what the tests use: the name "Shotgun" must give 5
// rather than its position 2, and the value 3 must be refused because no member has it.
enum class WeaponKind { Rifle, Pistol, Shotgun = 5 };
// The names are a string of their own, so an enumerator added, renamed or renumbered above has to
// be changed here as well. The error for a wrong name lists them in this order, without the "=5".
SKIRMISH_ENUM(WeaponKind, "Rifle Pistol Shotgun=5")

struct RoundSettings {
  std::string Map;
  // A record may leave this out: the second round in EveryKindOfField gives only a Map and still
  // loads.
  int Minutes = 0;
  // A plain record has no SKIRMISH_REGISTER; this table is what lets a std::vector<RoundSettings>
  // be read from a list of JSON objects. A key that is not named here stops the load, as "Mapp"
  // does in the error cases.
  static void Reflect(Fields<RoundSettings>& f) {
    f.field("Map", &RoundSettings::Map);
    f.field("Minutes", &RoundSettings::Minutes);
  }
};

// One field of every kind content can set.
class Fielded : public Behaviour {
  SKIRMISH_COMPONENT(Fielded)
 public:
  bool Armed = false;
  // Content writes this as a number from 0 to 255; 300 is refused rather than wrapped to 44.
  uint8_t Team = 0;
  // The default differs from the -5 that the test content sets, so a value that was never applied
  // would show.
  int PlayerHealth = 100;
  float Speed = 0;
  std::string Label;
  // Content may give the member's name or its number.
  WeaponKind Kind = WeaponKind::Rifle;
  Vector2 Offset;
  Vector3 Spot;
  // Read from three numbers, Euler angles in degrees, whereas Raw below takes four numbers as x,
  // y, z, w. The length of the list decides between them.
  Quaternion Turn;
  Quaternion Raw;
  // Set from a hex string in the test, while Paint is set from a list, so the two cover both ways
  // to write a colour.
  Color Tint;
  Color Paint;
  std::vector<int> Ammo;
  std::vector<bool> Flags;
  std::vector<RoundSettings> Rounds;
  // Content names the entity by its path from a root of the same file; null leaves the reference
  // empty.
  Ref<Entity> Target;
  // Content names an entity here too, and the field's type picks the component on it. "A#Type"
  // names the component type outright, which must then be a Fielded.
  Ref<Fielded> Buddy;
  // Reading this field loads the named template, so a missing template fails the scene that
  // mentions it, and a template that names itself here counts as a cycle.
  TemplateRef Spawn;
  // A plain pointer to a clip named in assets.json; the component does not own it.
  const AudioClip* Shot = nullptr;
};

// Each string is both the key that content writes under "fields" and the name that errors quote. A
// member without a line here cannot be set from content: its key would be reported as "no such
// field on Fielded".
SKIRMISH_REGISTER(Fielded, Behaviour) {
  t.field("Armed", &Fielded::Armed);
  t.field("Team", &Fielded::Team);
  t.field("PlayerHealth", &Fielded::PlayerHealth);
  t.field("Speed", &Fielded::Speed);
  t.field("Label", &Fielded::Label);
  t.field("Kind", &Fielded::Kind);
  t.field("Offset", &Fielded::Offset);
  t.field("Spot", &Fielded::Spot);
  t.field("Turn", &Fielded::Turn);
  t.field("Raw", &Fielded::Raw);
  t.field("Tint", &Fielded::Tint);
  t.field("Paint", &Fielded::Paint);
  t.field("Ammo", &Fielded::Ammo);
  t.field("Flags", &Fielded::Flags);
  t.field("Rounds", &Fielded::Rounds);
  t.field("Target", &Fielded::Target);
  t.field("Buddy", &Fielded::Buddy);
  t.field("Spawn", &Fielded::Spawn);
  t.field("Shot", &Fielded::Shot);
}

// A plain component, for "enabled" on something that cannot be switched off.
class Plain : public Component {
  SKIRMISH_COMPONENT(Plain)
};

// The body is empty because there are no fields, but the registration is still needed: content
// finds the type by name, and "A#Plain" has to fail as "not a Fielded" rather than as an unknown
// type.
SKIRMISH_REGISTER(Plain, Component) {}

namespace {

using Files = std::map<std::string, std::string>;

class ContentTest : public test::EngineTest {
 protected:
  // A Runtime over a content folder holding just these files.
  std::unique_ptr<Runtime> WithContent(const Files& files) {
    // The counter rises with each call, so a test that builds many runtimes never reads the
    // Depot.json written for an earlier one.
    const std::filesystem::path dir = m_dir.path() / ("content" + std::to_string(m_folders++));
    // EXPECT_TRUE and not ASSERT_TRUE, since the fatal form returns without a value and does not
    // compile in a function that returns a pointer.
    for (const auto& [relative, text] : files) EXPECT_TRUE(Paths::WriteTextFile(dir / relative, text));
    RuntimeOptions o = Options("content" + std::to_string(m_folders));
    // Options points at the shared content folder of the engine tests, so this has to come after
    // it.
    o.contentDir = dir;
    auto rt = std::make_unique<Runtime>(o);
    // The log keeps its entries with this setting, which the tests need: they look errors up
    // through Contains.
    rt->log().SetEchoLevel(std::nullopt);
    return rt;
  }
  // A scene "Depot" of these entities, with a few templates and assets beside it.
  std::unique_ptr<Runtime> Depot(const std::string& entities, Files extra = {}) {
    // The entities are pasted in as text between the brackets, so a test can pass several,
    // separated by commas, or deliberately wrong ones.
    extra["scenes/Depot.json"] = "{\"name\": \"Depot\", \"entities\": [" + entities + "]}";
    // emplace leaves an entry that the caller put in `extra` alone, so a test can bring its own
    // Crate or assets.json, while the scene above is assigned and replaces whatever was there.
    extra.emplace("templates/Crate.json", R"({"name": "Crate", "components": [{"type": "Fielded"}]})");
    // Shows the two forms of an asset: an object with a name and a length, or just the name.
    extra.emplace("assets.json", R"({"audio": [{"name": "Bang", "length": 1.5}, "Click"]})");
    return WithContent(extra);
  }
  int m_folders = 0;
};

// Gun carries the usual way to write each field, and Other the second spellings: an enum by
// number, null for a reference and an asset that is listed as a bare name.
TEST_F(ContentTest, EveryKindOfField) {
  auto rt = Depot(R"(
    {"name": "Spawns", "children": [{"name": "Red1"}]},
    {"name": "Gun", "tag": "Respawn", "layer": 5, "active": true, "position": [1, 2, 3], "scale": [2, 2, 2],
     "components": [{"type": "Fielded", "enabled": false, "fields": {
       "Armed": true, "Team": 2, "PlayerHealth": -5, "Speed": 3, "Label": "ak",
       "Kind": "Shotgun", "Offset": [1, 2], "Spot": [0.5, 0, -1], "Turn": [0, 90, 0], "Raw": [0, 0, 0, 2],
       "Tint": "#ff000080", "Paint": [0, 1, 0], "Ammo": [30, 90], "Flags": [true, false],
       "Rounds": [{"Map": "Depot", "Minutes": 10}, {"Map": "Docks"}],
       "Target": "Spawns/Red1", "Buddy": "Gun", "Spawn": "Crate", "Shot": "Bang"}}]},
    {"name": "Other", "components": [{"type": "Fielded", "fields": {"Kind": 1, "Target": null, "Shot": "Click"}}]}
  )");
  ASSERT_TRUE(rt->LoadScene("Depot")) << rt->lastContentError();
  Entity* gun = rt->Find("Gun");
  ASSERT_NE(gun, nullptr);
  auto* f = gun->GetComponent<Fielded>();
  // A component switched off in content is still found by GetComponent, and its fields are filled
  // in all the same.
  EXPECT_FALSE(f->enabled());
  EXPECT_EQ(gun->tag(), "Respawn");
  EXPECT_EQ(gun->layer(), 5);
  EXPECT_TRUE(f->Armed);
  EXPECT_EQ(f->Team, 2);
  EXPECT_EQ(f->PlayerHealth, -5);
  EXPECT_EQ(f->Speed, 3.0f);
  EXPECT_EQ(f->Label, "ak");
  EXPECT_EQ(f->Kind, WeaponKind::Shotgun);
  EXPECT_EQ(f->Offset, Vector2(1, 2));
  EXPECT_EQ(f->Spot, Vector3(0.5f, 0, -1));
  // Compared by the angle between the two rotations, in degrees, rather than component by
  // component.
  EXPECT_NEAR(Quaternion::Angle(f->Turn, Quaternion::Euler(0, 90, 0)), 0, 0.01f);
  // [0, 0, 0, 2] has length 2, so dividing by it gives [0, 0, 0, 1], the identity.
  EXPECT_NEAR(Quaternion::Angle(f->Raw, Quaternion::identity()), 0, 0.01f) << "[x, y, z, w] is normalized";
  // The last two hex digits are the alpha: 80 is 128, and 128 / 255 is about 0.502.
  EXPECT_NEAR(f->Tint.a, 128 / 255.0f, 1e-6f);
  EXPECT_EQ(f->Tint.r, 1.0f);
  EXPECT_EQ(f->Paint.g, 1.0f);
  // Paint lists three numbers only; the missing alpha becomes 1, so the colour is opaque.
  EXPECT_EQ(f->Paint.a, 1.0f);
  EXPECT_EQ(f->Ammo, (std::vector<int>{30, 90}));
  EXPECT_EQ(f->Flags, (std::vector<bool>{true, false}));
  ASSERT_EQ(f->Rounds.size(), 2u);
  EXPECT_EQ(f->Rounds[0].Map, "Depot");
  EXPECT_EQ(f->Rounds[0].Minutes, 10);
  EXPECT_EQ(f->Rounds[1].Map, "Docks");
  EXPECT_EQ(f->Target.get(), rt->Find("Spawns/Red1"));
  // Buddy names the entity that holds it, so a reference may point back at the very component
  // being filled in.
  EXPECT_EQ(f->Buddy.get(), f);
  EXPECT_EQ(f->Spawn, rt->FindTemplate("Crate"));
  ASSERT_NE(f->Shot, nullptr);
  EXPECT_EQ(f->Shot->name, "Bang");
  EXPECT_EQ(f->Shot->length, 1.5f);
  EXPECT_EQ(gun->transform()->position(), Vector3(1, 2, 3));
  EXPECT_EQ(gun->transform()->localScale(), Vector3(2, 2, 2));

  auto* other = rt->Find("Other")->GetComponent<Fielded>();
  EXPECT_EQ(other->Kind, WeaponKind::Pistol) << "an enum by value";
  EXPECT_FALSE(other->Target);
  EXPECT_EQ(other->Shot->name, "Click");
}

// One way for a scene to fail. Each case should hold a single mistake, because the test compares
// one error text; `what` only labels a failure in the output.
struct ErrorCase {
  const char* what;
  std::string entities;
  std::string message;  // exact, or a prefix when it ends in "..."
};

TEST_F(ContentTest, ErrorsNameFileEntityAndField) {
  // Errors call the folder "content/" whatever its real name on disk, so the same text holds for
  // each runtime the loop makes.
  const std::string depot = "content/scenes/Depot.json: ";
  // Several numbers sit past a border on purpose. 3000000000 exceeds a 32-bit int but fits 64
  // bits; 18446744073709551615 is 2^64 - 1 and exceeds a signed 64-bit integer too. Layer
  // 4294967297 is 2^32 + 1, which would become the valid layer 1 if it were cut to 32 bits before
  // the check. 1e300 and -1e39 are ordinary doubles beyond the float limit of about 3.4e38.
  const ErrorCase cases[] = {
      {"wrong type", R"({"name": "Spawns", "children": [{"name": "Red3", "components": [
           {"type": "Fielded", "fields": {"PlayerHealth": "full"}}]}]})",
       depot + "entity \"Spawns/Red3\": field \"PlayerHealth\": expected int, got \"full\""},
      {"float for an int", R"({"name": "A", "components": [{"type": "Fielded", "fields": {"PlayerHealth": 2.5}}]})",
       depot + "entity \"A\": field \"PlayerHealth\": expected int, got 2.5"},
      {"int too big", R"({"name": "A", "components": [{"type": "Fielded", "fields": {"PlayerHealth": 3000000000}}]})",
       depot + "entity \"A\": field \"PlayerHealth\": expected int (32-bit), got 3000000000"},
      {"int far too big",
       R"({"name": "A", "components": [{"type": "Fielded", "fields": {"PlayerHealth": 18446744073709551615}}]})",
       depot + "entity \"A\": field \"PlayerHealth\": expected int (32-bit), got 18446744073709551615"},
      {"byte out of range", R"({"name": "A", "components": [{"type": "Fielded", "fields": {"Team": 300}}]})",
       depot + "entity \"A\": field \"Team\": expected byte (0-255), got 300"},
      {"unknown component type", R"({"name": "A", "components": [{"type": "Fieldd"}]})",
       depot + "entity \"A\": unknown component type \"Fieldd\""},
      {"unknown field", R"({"name": "A", "components": [{"type": "Fielded", "fields": {"Helth": 1}}]})",
       depot + "entity \"A\": field \"Helth\": no such field on Fielded"},
      {"bad reference path",
       R"({"name": "A", "components": [{"type": "Fielded", "fields": {"Target": "Spawns/Blue9"}}]})",
       depot + "entity \"A\": field \"Target\": no entity \"Spawns/Blue9\" in this file"},
      {"reference to an entity without the component",
       R"({"name": "B"}, {"name": "A", "components": [{"type": "Fielded", "fields": {"Buddy": "B"}}]})",
       depot + "entity \"A\": field \"Buddy\": entity \"B\" has no Fielded"},
      {"component picked by an unknown type",
       R"({"name": "A", "components": [{"type": "Fielded", "fields": {"Buddy": "A#Nope"}}]})",
       depot + "entity \"A\": field \"Buddy\": no component type \"Nope\""},
      {"component picked by an unrelated type",
       R"({"name": "A", "components": [{"type": "Plain"}, {"type": "Fielded", "fields": {"Buddy": "A#Plain"}}]})",
       depot + "entity \"A\": field \"Buddy\": Plain is not a Fielded"},
      {"enum member", R"({"name": "A", "components": [{"type": "Fielded", "fields": {"Kind": "Laser"}}]})",
       depot + "entity \"A\": field \"Kind\": \"Laser\" is not a member of WeaponKind (Rifle, Pistol, Shotgun)"},
      {"enum value", R"({"name": "A", "components": [{"type": "Fielded", "fields": {"Kind": 3}}]})",
       depot + "entity \"A\": field \"Kind\": no member with value 3 in WeaponKind"},
      {"list element", R"({"name": "A", "components": [{"type": "Fielded", "fields": {"Ammo": [1, "x"]}}]})",
       depot + "entity \"A\": field \"Ammo\": expected int, got \"x\""},
      {"record field", R"({"name": "A", "components": [{"type": "Fielded", "fields": {"Rounds": [{"Mapp": "x"}]}}]})",
       depot + "entity \"A\": field \"Rounds\": unknown field \"Mapp\""},
      {"vector", R"({"name": "A", "position": [1, 2]})",
       depot + "entity \"A\": field \"position\": expected [x, y, z], got a list"},
      {"colour", R"({"name": "A", "components": [{"type": "Fielded", "fields": {"Tint": "#ggg"}}]})",
       depot + "entity \"A\": field \"Tint\": expected colour \"#rrggbb\", \"#rrggbbaa\" or [r, g, b, a], got \"#ggg\""},
      {"missing asset", R"({"name": "A", "components": [{"type": "Fielded", "fields": {"Shot": "Boom"}}]})",
       depot + "entity \"A\": field \"Shot\": no audio asset \"Boom\" in content/assets.json"},
      {"missing template", R"({"name": "A", "components": [{"type": "Fielded", "fields": {"Spawn": "Ghost"}}]})",
       depot + "entity \"A\": field \"Spawn\": content/templates/Ghost.json: cannot be read..."},
      {"non-plain template name", R"({"name": "A", "components": [{"type": "Fielded", "fields": {"Spawn": "../x"}}]})",
       depot + "entity \"A\": field \"Spawn\": template \"../x\" is not a template name"},
      {"nested template missing", R"({"name": "Guard", "template": "Ghost"})",
       depot + "entity \"Guard\": field \"template\": content/templates/Ghost.json: cannot be read..."},
      {"unknown entity key", R"({"name": "A", "compnents": []})", depot + "entity \"A\": unknown key \"compnents\""},
      {"unnamed entity", R"({"tag": "x"})", depot + "an entity needs a \"name\""},
      {"name not a string", R"({"name": 5})", depot + "field \"name\": expected a name, got 5"},
      {"layer past 32 bits", R"({"name": "A", "layer": 4294967297})",
       depot + "entity \"A\": field \"layer\": no layer 4294967297 (0-31 or a name from content/build.json)"},
      {"negative layer", R"({"name": "A", "layer": -1})",
       depot + "entity \"A\": field \"layer\": no layer -1 (0-31 or a name from content/build.json)"},
      {"float past its range", R"({"name": "A", "components": [{"type": "Fielded", "fields": {"Speed": 1e300}}]})",
       depot + "entity \"A\": field \"Speed\": 1e+300 is out of the float range"},
      {"vector element past the float range", R"({"name": "A", "position": [1, -1e39, 0]})",
       depot + "entity \"A\": field \"position\": -1e+39 is out of the float range"},
      {"colour element past the float range",
       R"({"name": "A", "components": [{"type": "Fielded", "fields": {"Tint": [1, 1, 1e300]}}]})",
       depot + "entity \"A\": field \"Tint\": 1e+300 is out of the float range"},
      {"unknown layer", R"({"name": "A", "layer": "Lava"})",
       depot + "entity \"A\": field \"layer\": no layer \"Lava\" (0-31 or a name from content/build.json)"},
      {"enabled on a plain component", R"({"name": "A", "components": [{"type": "Plain", "enabled": false}]})",
       depot + "entity \"A\": component Plain: \"enabled\" needs a behaviour and a bool"},
      {"component key", R"({"name": "A", "components": [{"type": "Fielded", "PlayerHealth": 1}]})",
       depot + "entity \"A\": component Fielded: unknown key \"PlayerHealth\" (fields go in \"fields\")"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new runtime for each case, so the last error, the log and the entity count cannot come
    // from the case before.
    auto rt = Depot(c.entities);
    EXPECT_FALSE(rt->LoadScene("Depot"));
    const std::string& error = rt->lastContentError();
    if (c.message.ends_with("...")) {
      // Drops the three dots. If the error is shorter than the prefix, substr below just returns
      // all of it and the comparison fails without throwing.
      const std::string prefix = c.message.substr(0, c.message.size() - 3);
      EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
    } else {
      EXPECT_EQ(error, c.message);
    }
    EXPECT_TRUE(rt->log().Contains(LogLevel::Error, error));
    // In the case with entities B and A, B is valid by itself, yet it has to be gone too once A
    // fails.
    EXPECT_EQ(rt->AllEntities().size(), 0u) << "nothing of a failed load is left";
  }
}

TEST_F(ContentTest, BrokenFiles) {
  // The first file is not valid JSON; the second parses but is a list where a scene object is
  // needed, so they fail at different stages.
  auto rt = WithContent({{"scenes/Depot.json", "{\"name\": \"Depot\", \"entities\": [}"},
                         {"scenes/Flat.json", "[]"}});
  EXPECT_FALSE(rt->LoadScene("Depot"));
  // rfind with position 0 tests for a prefix; the column and the parser's own words after it are
  // left open.
  EXPECT_EQ(rt->lastContentError().rfind("content/scenes/Depot.json: line 1, column ", 0), 0u) << rt->lastContentError();
  EXPECT_FALSE(rt->LoadScene("Flat"));
  // The second failure replaces the text of the first, in the same runtime.
  EXPECT_EQ(rt->lastContentError(), "content/scenes/Flat.json: expected {\"name\": ..., \"entities\": [...]}");
}

TEST_F(ContentTest, DeepNestingIsAnErrorNotACrash) {
  // Far deeper than the stack would take if the builder recursed without a limit.
  const int levels = 20000;
  std::string deep;
  // Each round opens one object and one list, and each "]}" below closes one of both, so the text
  // is well formed and its depth is the only thing wrong.
  for (int i = 0; i < levels; ++i) deep += R"({"name": "A", "children": [)";
  deep += R"({"name": "A"})";
  for (int i = 0; i < levels; ++i) deep += "]}";
  Files files{{"scenes/Deep.json", "{\"name\": \"Deep\", \"entities\": [" + deep + "]}"}};
  // A chain of templates, each placing the next, longer than any content needs.
  const int chain = EntityBuilder::kMaxTemplateNesting + 8;
  // Makes T0 to T(chain - 1), where the last places no child and so ends the chain. Were the limit
  // 10, chain would be 18, T0 would lead down to T17, and the last check below would start at T(18
  // - 10 + 1) = T9, a chain of nine templates.
  for (int i = 0; i < chain; ++i)
    files["templates/T" + std::to_string(i) + ".json"] =
        "{\"name\": \"T" + std::to_string(i) + "\"" +
        (i + 1 < chain ? ", \"children\": [{\"template\": \"T" + std::to_string(i + 1) + "\"}]" : std::string()) + "}";
  auto rt = WithContent(files);

  EXPECT_FALSE(rt->LoadScene("Deep"));
  std::string path = "A";
  // Starts from one "A" and adds kMaxDepth - 1 more, so the path has kMaxDepth names: the error is
  // reported on the deepest entity allowed, whose children would go past the limit.
  for (int i = 1; i < EntityBuilder::kMaxDepth; ++i) path += "/A";
  EXPECT_EQ(rt->lastContentError(), "content/scenes/Deep.json: entity \"" + path + "\": children nested deeper than " +
                                        std::to_string(EntityBuilder::kMaxDepth) + " levels");
  EXPECT_EQ(rt->AllEntities().size(), 0u);

  // A failed template gives an empty result and a log entry. The one named in the error is the
  // first with kMaxTemplateNesting others above it, counting from T0.
  EXPECT_FALSE(rt->FindTemplate("T0"));
  EXPECT_TRUE(rt->log().Contains(LogLevel::Error, "template \"T" + std::to_string(EntityBuilder::kMaxTemplateNesting) +
                                                      "\" is nested in more than " +
                                                      std::to_string(EntityBuilder::kMaxTemplateNesting) +
                                                      " templates (T0 -> ...)"))
      << rt->log().Dump();
  // A chain within the limit loads.
  EXPECT_TRUE(rt->FindTemplate("T" + std::to_string(chain - EntityBuilder::kMaxTemplateNesting + 1)));
}

TEST_F(ContentTest, TemplatesThatReferToThemselves) {
  // Covers three ways to form a cycle: a template that places itself, two that place each other,
  // and one that only names itself in a field.
  auto rt = WithContent({
      {"templates/Loop.json", R"({"name": "Loop", "children": [{"template": "Loop"}]})"},
      {"templates/Ping.json", R"({"name": "Ping", "children": [{"name": "Link", "template": "Pong"}]})"},
      {"templates/Pong.json", R"({"name": "Pong", "children": [{"template": "Ping"}]})"},
      {"templates/Mirror.json", R"({"name": "Mirror", "components": [{"type": "Fielded", "fields": {"Spawn": "Mirror"}}]})"},
  });
  EXPECT_FALSE(rt->FindTemplate("Loop"));
  // The child gives no name of its own and goes by its template's, hence the path "Loop/Loop".
  EXPECT_TRUE(rt->log().Contains(LogLevel::Error,
                                 "content/templates/Loop.json: entity \"Loop/Loop\": field \"template\": template \"Loop\" "
                                 "refers to itself (Loop -> Loop)"))
      << rt->log().Dump();
  EXPECT_FALSE(rt->FindTemplate("Ping"));
  // The chain in brackets starts at the template asked for and ends where a name comes up a second
  // time.
  EXPECT_TRUE(rt->log().Contains(LogLevel::Error, "template \"Ping\" refers to itself (Ping -> Pong -> Ping)"))
      << rt->log().Dump();
  // Mirror places no copy of itself, but its Spawn field loads the template it names, so it is
  // refused as well.
  EXPECT_FALSE(rt->FindTemplate("Mirror"));
  EXPECT_TRUE(rt->log().Contains(LogLevel::Error,
                                 "content/templates/Mirror.json: entity \"Mirror\": field \"Spawn\": template \"Mirror\" "
                                 "refers to itself (Mirror -> Mirror)"))
      << rt->log().Dump();
}

TEST_F(ContentTest, BrokenAssetListIsReportedNotThrown) {
  // Good and bad entries alternate, to show that a bad one is passed over and reading goes on. No
  // scene is loaded here: the errors must be in the log once the runtime is constructed.
  auto rt = WithContent({{"assets.json",
                          R"({"audio": [{"name": 5}, {"name": "Ok", "length": "long"}, "Fine",
                                        {"name": "Endless", "length": 1e300}]})"}});
  // The number in brackets is the entry's position in the list, counted from 0 and including the
  // bad entries.
  EXPECT_TRUE(rt->log().Contains(LogLevel::Error, "content/assets.json: audio[0]: \"name\" must be a string"))
      << rt->log().Dump();
  EXPECT_TRUE(rt->log().Contains(LogLevel::Error, "content/assets.json: audio[1]: \"length\" must be a number"));
  EXPECT_TRUE(rt->log().Contains(LogLevel::Error,
                                 "content/assets.json: audio[3]: \"length\" 1e+300 is out of the float range"));
  EXPECT_EQ(rt->content().FindAsset("audio", "Endless"), nullptr);
  // "Fine" follows two bad entries and is still there.
  EXPECT_NE(rt->content().FindAsset("audio", "Fine"), nullptr);
}

}  // namespace
}  // namespace sk
