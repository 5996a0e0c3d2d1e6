// A dialog's save belongs to the opening it was made in. The dialog renews its openings at every
// opening (and closing); a save takes a stamp when it is sent, and once its answer is there the stamp
// tells whether that opening is still the one shown. A save answered after its dialog was closed
// still shows its toast and has the list reloaded, but never closes, fills or spins a dialog opened
// since. Kept in a component's data, `count` is reactive (a key that builds the form afresh).
export function createOpenings () {
  const openings = {
    count: 0,
    renew () {
      openings.count += 1
    },
    // True for as long as the opening of now is the one shown.
    stamp () {
      const at = openings.count
      return () => at === openings.count
    }
  }
  return openings
}
