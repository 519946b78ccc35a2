/*
 * Chooses a name for an ape and turns stored name values back into text. An ape keeps two packed
 * numbers, not strings: choosing draws table indices from a copy of its seed, packs them and
 * compares them with the values other apes hold, while writing unpacks them and looks up the
 * tables. Both directions therefore depend on the same packing and on the position of each string.
 * The text functions fill a buffer owned by the caller, and the lookups return pointers to
 * constant strings that nobody frees.
 */
#include "sim/entity/names.h"

#include "sim/entity/genetics.h"
#include "sim/kivaro/math.h"

#include <cstdio>

namespace kivaro {

namespace {

// The position in the table is the low byte of a first-name value, so Alanna at position 5 is
// stored as 773 (3 × 256 + 5). Some names, such as Blair and Morgan, also stand in the male table;
// their values differ, so a female and a male Blair do not clash.
const char* const female_first_names[first_name_count] = {
    "Ada",    "Agatha", "Agnes",  "Aileen", "Aimee",  "Alanna", "Alda",   "Alice",  "Alina",
    "Alison", "Alma",   "Amanda", "Amber",  "Andrea", "Angela", "Anita",  "Anthea", "April",
    "Ariana", "Arleen", "Astrid", "Audrey", "Beata",  "Becky",  "Beryl",  "Bess",   "Bianca",
    "Blair",  "Blythe", "Bonnie", "Brenda", "Briana", "Brooke", "Carla",  "Carly",  "Carmen",
    "Cheryl", "Chloe",  "Coral",  "Daphne", "Davida", "Dawn",   "Denise", "Donna",  "Dora",
    "Doris",  "Echo",   "Eda",    "Edana",  "Edith",  "Edlyn",  "Edna",   "Edwina", "Effie",
    "Eileen", "Elaine", "Elena",  "Elga",   "Elise",  "Eliza",  "Ella",   "Ellen",  "Eloise",
    "Elsie",  "Elvira", "Emily",  "Emma",   "Erika",  "Erin",   "Estra",  "Ethel",  "Eudora",
    "Eunice", "Faith",  "Fannie", "Fawn",   "Faye",   "Fedora", "Fern",   "Fiona",  "Flora",
    "Gale",   "Gaye",   "Geneva", "Gilda",  "Gladys", "Gloria", "Grace",  "Gwynne", "Harley",
    "Hattie", "Hazel",  "Hetty",  "Hilda",  "Holly",  "Honey",  "Hope",   "Ingrid", "Irene",
    "Iris",   "Ivory",  "Ivy",    "Jade",   "Jane",   "Janet",  "Janice", "Jeanne", "Jemima",
    "Jewel",  "Joan",   "Joanna", "Joy",    "June",   "Kacey",  "Kara",   "Kate",   "Kay",
    "Keely",  "Kelsey", "Kendra", "Kerri",  "Kyla",   "Lacey",  "Lane",   "Lara",   "Larina",
    "Leanne", "Leslie", "Linda",  "Livia",  "Lizzie", "Lois",   "Lorena", "Lulu",   "Luna",
    "Lynn",   "Mabel",  "Madge",  "Maggie", "Maia",   "Maisie", "Mandy",  "Marcia", "Margot",
    "Marnia", "Mary",   "Maude",  "Maura",  "Mavis",  "Maxine", "Megan",  "Melody", "Mercy",
    "Meris",  "Merle",  "Miriam", "Misty",  "Moira",  "Molly",  "Mona",   "Monica", "Mora",
    "Morgan", "Muriel", "Myra",   "Myrtle", "Nancy",  "Naomi",  "Nell",   "Nerita", "Nina",
    "Noelle", "Nola",   "Norma",  "Nydia",  "Odette", "Olga",   "Opal",   "Oprah",  "Orva",
    "Page",   "Pamela", "Pansy",  "Patty",  "Pearl",  "Phoebe", "Polly",  "Quenna", "Questa",
    "Rachel", "Ramona", "Regina", "Rhea",   "Rhoda",  "Rita",   "Robin",  "Rosa",   "Rowena",
    "Ruby",   "Ruth",   "Sacha",  "Sadie",  "Salena", "Sally",  "Salome", "Sandra", "Sarah",
    "Serena", "Shana",  "Sharon", "Sheila", "Sibley", "Silver", "Sirena", "Talia",  "Tamara",
    "Tammy",  "Tanya",  "Tara",   "Tasha",  "Tatum",  "Tess",   "Thalia", "Thea",   "Thelma",
    "Thora",  "Tilda",  "Tina",   "Tracy",  "Trina",  "Trista", "Tyne",   "Udele",  "Ula",
    "Ulrica", "Ulva",   "Una",    "Unity",  "Ursa",   "Ursula", "Valda",  "Vania",  "Veleda",
    "Vera",   "Verda",  "Violet", "Vita",   "Wanda",  "Wilda",  "Willa",  "Willow", "Wynne",
    "Zea",    "Zelda",  "Zera",   "Zoe",
};

const char* const male_first_names[first_name_count] = {
    "Aaron",  "Abbott", "Abel",   "Adam",   "Albern", "Albert", "Alfie",  "Alfred", "Alvin",
    "Amery",  "Amos",   "Andrew", "Angus",  "Ansel",  "Arlen",  "Arnold", "Arvel",  "Austin",
    "Axel",   "Baird",  "Barry",  "Basil",  "Bert",   "Blair",  "Blake",  "Boris",  "Brent",
    "Brian",  "Brice",  "Brock",  "Bruce",  "Bruno",  "Bryant", "Buck",   "Bud",    "Burton",
    "Byron",  "Calvin", "Carl",   "Carter", "Carver", "Cary",   "Casey",  "Casper", "Cecil",
    "Cedric", "Claude", "Clive",  "Clyde",  "Colin",  "Conan",  "Connor", "Conrad", "Conroy",
    "Conway", "Corwin", "Craig",  "Crosby", "Culver", "Curt",   "Curtis", "Cyril",  "Damon",
    "Daniel", "Darcy",  "David",  "Dean",   "Declan", "Dennis", "Derek",  "Dermot", "Derwin",
    "Dexter", "Dillon", "Dion",   "Dirk",   "Donald", "Dorian", "Drew",   "Dudley", "Duncan",
    "Dwayne", "Dwight", "Dylan",  "Earl",   "Edgar",  "Edwin",  "Efrain", "Egbert", "Elbert",
    "Elmer",  "Elroy",  "Elton",  "Elvis",  "Emmett", "Emrick", "Ernest", "Errol",  "Esmond",
    "Eugene", "Evan",   "Ezra",   "Fabian", "Farley", "Felix",  "Fenton", "Ferris", "Finbar",
    "Floyd",  "Foster", "Fox",    "Frank",  "Gale",   "Galvin", "Garret", "Garth",  "Gavin",
    "George", "Gideon", "Giles",  "Gilroy", "Glenn",  "Godwin", "Graham", "Grant",  "Guy",
    "Hadden", "Hadley", "Hadwin", "Hale",   "Hall",   "Hamlin", "Hardy",  "Harley", "Hector",
    "Henry",  "Herman", "Homer",  "Howard", "Hubert", "Hunter", "Ian",    "Isaac",  "Isaiah",
    "Ivan",   "Ives",   "Jack",   "Jacob",  "Jarvis", "Jason",  "Jasper", "Jed",    "Jerome",
    "Jesse",  "John",   "Joshua", "Justin", "Keaton", "Keith",  "Kelsey", "Kelvin", "Kent",
    "Kerry",  "Kevin",  "Kirby",  "Kirk",   "Kit",    "Kody",   "Konrad", "Kurt",   "Kyle",
    "Lamont", "Landon", "Lane",   "Lars",   "Lee",    "Leroy",  "Leslie", "Lester", "Lionel",
    "Lloyd",  "Logan",  "Lowell", "Lyndon", "Marcus", "Marlon", "Martin", "Marvin", "Medwin",
    "Melvin", "Merlin", "Miles",  "Morgan", "Morris", "Morton", "Murray", "Neal",   "Nigel",
    "Noel",   "Norman", "Olaf",   "Olin",   "Oliver", "Oscar",  "Oswald", "Otis",   "Owen",
    "Paul",   "Perry",  "Peter",  "Philip", "Pierce", "Quincy", "Quinn",  "Ralph",  "Rex",
    "Riley",  "Rodney", "Roger",  "Roland", "Rolf",   "Ronald", "Rory",   "Ross",   "Roy",
    "Rufus",  "Rupert", "Ryan",   "Samson", "Samuel", "Scott",  "Sean",   "Seth",   "Shawn",
    "Sidney", "Simon",  "Sloane", "Stacy",  "Thomas", "Toby",   "Todd",   "Tony",   "Trent",
    "Trevor", "Troy",   "Tyler",  "Unwin",  "Vance",  "Victor", "Walter", "Warren", "Wayne",
    "Wilbur", "Willis", "Wyatt",  "Wylie",
};

// One table serves both halves of a double family name, with 6 bits for each half; that is why it
// has 64 entries.
const char* const family_names[family_name_count] = {
    "Adams",  "Allen",  "Bailey", "Baker",  "Barnes", "Bell",   "Brooks", "Brown",
    "Butler", "Clark",  "Cook",   "Cooper", "Davies", "Davis",  "Evans",  "Fisher",
    "Foster", "Graham", "Gray",   "Green",  "Hall",   "Harris", "Hill",   "Howard",
    "Hughes", "James",  "Jones",  "Kelly",  "King",   "Lewis",  "Long",   "Mason",
    "Matine", "Miller", "Moore",  "Morgan", "Munroe", "Murphy", "Mutz",   "Myers",
    "Nelson", "Owen",   "Parker", "Perry",  "Powell", "Price",  "Quinn",  "Reed",
    "Reid",   "Rogers", "Rose",   "Reis",   "Scrim",  "Smith",  "Taylor", "Thiel",
    "Turner", "Walker", "Ward",   "Watson", "White",  "Wilson", "Wood",   "Young",
};

// Body parts first, then the relationships 0..13.
constexpr int body_part_count = 8;
const char* const body_relationship_names[body_part_count + 14] = {
    "Head",
    "Teeth",
    "Back",
    "Front",
    "Left hand",
    "Right hand",
    "Left foot",
    "Right foot",
    "Associate",
    "Self",
    "Mother",
    "Father",
    "Daughter",
    "Son",
    "Granddaughter",
    "Grandson",
    "Sister",
    "Brother",
    "Maternal Grandmother",
    "Maternal Grandfather",
    "Paternal Grandmother",
    "Paternal Grandfather",
};

// Returns a packed pair of family indices and advances `seed` by two draws. With index A 5 and
// index B 9 the value is 5 + 9 × 64 = 581, which is written Bell-Clark.
uint16_t random_family_value(uint16_t* seed) {
    // Index B is drawn before index A.
    uint32_t index_b = math_random(seed) & 63;
    uint32_t index_a = math_random(seed) & 63;
    return family_value_of(index_a, index_b);
}

// A linear scan over the names held by the first `count` apes. With a count of 0 nothing is taken,
// so the first name tried is accepted.
bool name_taken(const being* beings, uint32_t count, uint16_t first_value, uint16_t family_value) {
    for (uint32_t i = 0; i < count; i++) {
        const social_graph_entry& self = beings[i].social[0];
        // Both values must match: apes may share a first name or a family name, but not the pair.
        if (self.first_name[1] == first_value && self.family_name[1] == family_value) {
            return true;
        }
    }
    return false;
}

} // namespace

const char* name_first(uint8_t index, bool female) {
    // The 8-bit index covers exactly the 256 entries, so no range check is needed.
    return female ? female_first_names[index] : male_first_names[index];
}

const char* name_family(uint32_t index) {
    return family_names[index & 63];
}

const char* relationship_name(uint32_t code) {
    // This test must come before the folding below, which would otherwise turn a code such as 26
    // into 14, one past the last relationship.
    if (code >= relationship_count) {
        return nullptr;
    }
    if (code >= 14) {
        // Codes 14..25 have no strings of their own: 14 becomes 2 (Mother) and 25 becomes 13
        // (Paternal Grandfather).
        code -= 12;
    }
    return body_relationship_names[body_part_count + code];
}

const char* body_part_name(uint32_t index) {
    return body_relationship_names[index % body_part_count];
}

void full_name_text(char* text, int32_t first_index, bool female, uint32_t family_a,
                    uint32_t family_b) {
    // This must be tested before the cast to 8 bits below, which would turn -1 into 255, a valid
    // table index.
    if (first_index == name_unknown) {
        std::snprintf(text, full_name_bytes, "Unknown");
        return;
    }
    // With the present tables the longest result is 20 characters, three names of 6 letters and
    // two separators, well within the buffer.
    std::snprintf(text, full_name_bytes, "%s %s-%s",
                  name_first(static_cast<uint8_t>(first_index), female), name_family(family_a),
                  name_family(family_b));
}

void name_values_text(char* text, uint16_t first_value, uint16_t family_value) {
    // The sex is in the high byte, and only the value 3 there selects the female table. For
    // example, 773 with family value 581 gives "Alanna Bell-Clark", while 517 with the same family
    // gives "Albert Bell-Clark".
    bool female = first_value >= 768 && first_value <= 1023;
    full_name_text(text, first_value & 255, female, family_index_a(family_value),
                   family_index_b(family_value));
}

// `ape` must not be among the first `count` beings: each try is stored in the ape before the scan,
// so it would find itself and every name would count as taken.
int32_t ape_choose_name(being* ape, const being* beings, uint32_t count, uint16_t mother_family,
                        uint16_t father_family) {
    uint16_t seed[2] = {ape->seed[0], ape->seed[1]};
    // Six draws are discarded first. Their number, like the order of the draws below, decides
    // which name a given seed yields.
    for (int i = 0; i < 6; i++) {
        (void)math_random(seed);
    }
    // Only two zeros mean a founder. If just one parent's value is 0, it is used as it stands,
    // with both of its indices 0.
    if (mother_family == 0 && father_family == 0) {
        // The mother's pair is drawn before the father's, four draws in all; swapping the two
        // calls would change founders' names.
        mother_family = random_family_value(seed);
        father_family = random_family_value(seed);
    }
    uint32_t mother_a = family_index_a(mother_family);
    uint32_t mother_b = family_index_b(mother_family);
    uint32_t father_a = family_index_a(father_family);
    uint32_t father_b = family_index_b(father_family);
    uint16_t sex = nucleotide(ape->genetics, 0);
    // The child joins the mother's first half to the father's second. A mother with 581 (5, 9) and
    // a father with 2132 (20, 33) give 5 and 33, packed as 2117.
    uint16_t candidate = family_value_of(mother_a, father_b);
    social_graph_entry& self = ape->social[0];
    for (int attempt = 0; attempt < name_attempts; attempt++) {
        uint16_t first_index = math_random(seed) & 255;
        // Equal indices from both sides would repeat a family name: one side is redrawn.
        if (mother_a == father_b) {
            uint32_t index_b = math_random(seed) & 63;
            candidate = family_value_of(mother_a, index_b);
        }
        // After 1024 failed tries the other two halves are joined instead, 9 and 20 in the example
        // above, packed as 1289. It is set once and stays for the later tries unless a redraw
        // replaces it.
        if (attempt == name_attempts / 2) {
            candidate = family_value_of(mother_b, father_a);
        }
        // This check runs on every try and comes last, so when these two indices are equal its
        // result replaces whichever candidate was set above.
        if (mother_b == father_a) {
            uint32_t index_b = math_random(seed) & 63;
            candidate = family_value_of(mother_b, index_b);
        }
        // The name is written into the ape on each try, overwriting the previous one, so the ape
        // already holds its name when the scan succeeds.
        self.first_name[1] = static_cast<uint16_t>(sex << 8 | first_index);
        self.family_name[1] = candidate;
        if (!name_taken(beings, count, self.first_name[1], candidate)) {
            return 1;
        }
    }
    return 0;
}

} // namespace kivaro
