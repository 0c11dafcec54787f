// The lint of the helper's JavaScript: the bridge window's script, the
// example page and its client, this browser test and the benchmarks' scripts. Run from the project's
// root by scripts/lint.
import js from "@eslint/js";
import globals from "globals";

export default [
  js.configs.recommended,
  {
    rules: {
      eqeqeq: ["error", "always"],
      "no-var": "error",
      "prefer-const": "error",
      "no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
    },
  },
  {
    // Classic scripts of a page: each file's top-level names are the page's.
    files: ["routes/bridge/*.js", "examples/site-page/*.js"],
    languageOptions: { sourceType: "script", globals: { ...globals.browser } },
  },
  {
    files: ["tests/browser/*.mjs", "bench/*.mjs"],
    languageOptions: { sourceType: "module", globals: { ...globals.node, ...globals.browser } },
  },
];
