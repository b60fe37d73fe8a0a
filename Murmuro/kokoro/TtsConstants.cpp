/*
 * Builds the container and regex constants as function-local statics, so each is made on its first
 * call and then shared. This also keeps them clear of static-initialisation order between
 * translation units.
 */
#include "Murmuro/kokoro/TtsConstants.h"

namespace Murmuro {

const std::array<std::string, 54>& TtsConstants::availableVoices()
{
    // A speaker id is an index into this array, so reordering it or inserting a voice changes
    // which voice an existing id selects.
    static const std::array<std::string, 54> voices { "af_alloy", "af_aoede", "af_bella", "af_heart", "af_jessica",
        "af_kore", "af_nicole", "af_nova", "af_river", "af_sarah", "af_sky", "am_adam", "am_echo", "am_eric",
        "am_fenrir", "am_liam", "am_michael", "am_onyx", "am_puck", "am_santa", "bf_alice", "bf_emma", "bf_isabella",
        "bf_lily", "bm_daniel", "bm_fable", "bm_george", "bm_lewis", "ef_dora", "em_alex", "em_santa", "ff_siwis",
        "hf_alpha", "hf_beta", "hm_omega", "hm_psi", "if_sara", "im_nicola", "jf_alpha", "jf_gongitsune", "jf_nezumi",
        "jf_tebukuro", "jm_kumo", "pf_dora", "pm_alex", "pm_santa", "zf_xiaobei", "zf_xiaoni", "zf_xiaoxiao",
        "zf_xiaoyi", "zm_yunjian", "zm_yunxi", "zm_yunxia", "zm_yunyang" };
    return voices;
}

const std::set<char>& TtsConstants::delimiterCharacters()
{
    static const std::set<char> characters { '(', ')', '[', ']', '{', '}' };
    return characters;
}

const Platform::text::Regex& TtsConstants::whitespacePattern()
{
    // Compiled once on the first call; it matches runs of one or more whitespace characters.
    static const Platform::text::Regex pattern(u"\\s+");
    return pattern;
}

} // namespace Murmuro
