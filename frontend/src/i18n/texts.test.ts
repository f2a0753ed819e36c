import { buildTexts, fillValue, translate, uiTexts, type TextKey } from "./texts";

describe("uiTexts", () => {
  it("has the same 140 keys in both languages, none empty, at most one {v}", () => {
    const vi = Object.keys(uiTexts.vi).sort();
    expect(vi).toHaveLength(140);
    expect(Object.keys(uiTexts.en).sort()).toEqual(vi);
    for (const lang of ["vi", "en"] as const) {
      for (const [key, text] of Object.entries(uiTexts[lang])) {
        expect(text, `${lang}.${key}`).not.toBe("");
        expect(text.split("{v}").length, `${lang}.${key}`).toBeLessThanOrEqual(2);
      }
    }
  });

  it("speaks of SmartScreen only as Windows does on Windows", () => {
    expect(buildTexts("windows").en.onboardSmartScreen).toBe('Windows may warn on beta builds: choose "More info" → "Run anyway".');
    const linux = buildTexts("linux");
    expect(linux.en.onboardSmartScreen).toContain("Linux");
    expect(linux.vi.onboardSmartScreen).toContain("Linux");
    expect(linux.en.onboardSmartScreen).not.toContain("Run anyway");
  });
});

describe("translate", () => {
  it("picks the language and never falls back", () => {
    expect(translate("vi", "history")).toBe("Lịch sử");
    expect(translate("en", "history")).toBe("History");
    expect(translate("en", "noSuchKey" as TextKey)).toBe("");
  });
});

describe("fillValue", () => {
  it.each([
    ["~{v} left", "2 min", "~2 min left"],
    ["{v} valid links", 3, "3 valid links"],
    ["{v} / {v}", 1, "1 / {v}"],
    ["no place", 5, "no place"],
    ["{v}", "$& $1", "$& $1"],
  ])("%j with %j gives %j", (text, value, result) => {
    expect(fillValue(text, value)).toBe(result);
  });
});
