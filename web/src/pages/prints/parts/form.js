// What every printed form shares: its two inputs and the parts it is written with, and the way an
// edit lands in the form data. The form data is the very record that the print centre and the
// shared state hold, so an edit is seen by the save and the print at once; `store` also hands the
// record to the shared state again, where a form's rules say so.
import PrintPage from './PrintPage.vue'
import LineBreak from './LineBreak.vue'
import SerialLine from './SerialLine.vue'
import IdentityLine from './IdentityLine.vue'
import FormHead from './FormHead.vue'
import TickBox from './TickBox.vue'
import TickList from './TickList.vue'
import FillLine from './FillLine.vue'
import SplitDate from './SplitDate.vue'
import LockMask from './LockMask.vue'
import TextLines from './TextLines.vue'
import { isSaved } from '../rules/ticks.js'
import { shown } from '../rules/identity.js'

export default {
  components: { PrintPage, FormHead, LineBreak, SerialLine, IdentityLine, TickBox, TickList, FillLine, SplitDate, LockMask, TextLines },
  props: {
    data: { type: Object, required: true },
    user: { type: Object, default: () => ({}) }
  },
  computed: {
    // Cells marked "until saved" take input only before the record form was saved.
    saved () {
      return isSaved(this.data)
    }
  },
  methods: {
    shown,
    apply (patch, { store = false } = {}) {
      for (const key of Object.keys(patch)) this.$set(this.data, key, patch[key])
      if (store) this.$store.commit('initPrintFormData', this.data)
    },
    ticks (texts, isChecked) {
      return texts.map((text, index) => ({ text, checked: Boolean(isChecked(index)) }))
    }
  }
}
